// softlune: the desktop window. For now it shows the demonstration screen with
// the photo given as the argument, or the bundled sample photo.
#include "app/demo_controller.h"
#include "platform/host/gtk_host.h"

#include <cstdio>
#include <string>

int main(int argc, char* argv[]) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: softlune [photo]\n");
        return 2;
    }
    UIImagePtr photo;
    if (argc == 2) {
        photo = loadPhotoFile(argv[1]).image;
        if (!photo) {
            std::fprintf(stderr, "softlune: cannot read the photo %s\n", argv[1]);
            return 1;
        }
    } else {
        photo = UIImage::imageNamed("sample");
        if (!photo) std::fprintf(stderr, "softlune: the bundle has no sample photo; showing none\n");
    }
    GtkHost host;
    return UIApplicationMain(argc, argv, [photo] { return std::make_shared<DemoAppDelegate>(photo); }, host);
}
