# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by quickstart.sh: softlune-render's arguments with the photo and the
# file options made absolute against the folder the user is in, because the
# script itself runs from the checkout.
#   render_args_from USER_DIR ARG...   sets the array args
render_args_from() {
  local dir=$1 next="" a
  shift
  args=()
  for a in "$@"; do
    case "$next" in
      path) [[ "$a" == /* ]] || a="$dir/$a"; args+=("$a"); next=""; continue ;;
      word) args+=("$a"); next=""; continue ;;
    esac
    case "$a" in
      -o|--output|--mask|--matte|--save-mask|--) next=path ;;
      --preset|--size|--sharpness|--limit) next=word ;;
      -*) ;;
      *) [[ "$a" == /* ]] || a="$dir/$a" ;;
    esac
    args+=("$a")
  done
}
