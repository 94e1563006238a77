# Generated bundle pictures, written into the build tree's bundle after the
# copy of resources/: the editor's interface pictures, drawn with cairo, and
# the preset thumbnails, rendered by the engine itself.

add_executable(softlune-ui-icons ${CMAKE_CURRENT_LIST_DIR}/make_ui_icons.cpp)
target_link_libraries(softlune-ui-icons PRIVATE PkgConfig::CAIRO)

# Every picture at one pixel a point and at two (@2x).
function(softlune_picture_files out folder)
  set(files)
  foreach(name ${ARGN})
    list(APPEND files ${folder}/${name}.png ${folder}/${name}@2x.png)
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

softlune_picture_files(softlune_root_pictures ${SOFTLUNE_BUNDLE_DIR} FolderOpen FolderClose toolbar)
softlune_picture_files(softlune_icon_pictures ${SOFTLUNE_BUNDLE_DIR}/UI_ICONS
  fx_small fx_med fx_lg fx_giant bright_darkest bright_med bright_light settings about
  share editmask source library camera paste portrait Paint Clear sizeSmall sizeNorm sizeBig)
add_custom_command(OUTPUT ${softlune_root_pictures} ${softlune_icon_pictures}
  COMMAND softlune-ui-icons ${SOFTLUNE_BUNDLE_DIR}
  DEPENDS softlune-ui-icons
  COMMENT "Drawing the interface pictures")
add_custom_target(softlune_ui_icons ALL DEPENDS ${softlune_root_pictures} ${softlune_icon_pictures})
add_dependencies(softlune_ui_icons softlune_bundle)

# The thumbnails need the preset renderer; the scene they show is drawn by the tool.
add_executable(softlune-preset-thumbnails ${CMAKE_CURRENT_LIST_DIR}/make_preset_thumbnails.cpp)
target_link_libraries(softlune-preset-thumbnails PRIVATE softlune_engine)

softlune_picture_files(softlune_thumbnails ${SOFTLUNE_BUNDLE_DIR}/Presets
  NoEffect FlatBlur RadialBlur Iris Zoom ZoomAmp Motion01 Motion02 Motion03 Random Randbow Bokeh Turbul02
  BokehAmp BokehSoft Round Pentagon Star Heard Spade Moon Motion1Bokeh Motion2Bokeh RadialBokeh ZoomBokeh
  Star1 Star2 Star3 Star4 Star5 Star6 Star7
  Turbul01 Turbul03 Turbul04 Turbul05 Turbul06 Turbul07 Turbul08 Turbul09 Turbul12 Turbul13)
file(GLOB softlune_preset_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/Presets/*.json)
set(softlune_thumbnail_inputs softlune-preset-thumbnails ${softlune_preset_files})
# The stars are drawn from the sprites, so a change of their drawing renders again.
list(APPEND softlune_thumbnail_inputs ${CMAKE_CURRENT_LIST_DIR}/sprite_generator.cpp)
add_custom_command(OUTPUT ${softlune_thumbnails}
  COMMAND softlune-preset-thumbnails ${SOFTLUNE_BUNDLE_DIR}
  DEPENDS ${softlune_thumbnail_inputs}
  COMMENT "Rendering the preset thumbnails")
add_custom_target(softlune_preset_thumbnails ALL DEPENDS ${softlune_thumbnails})
add_dependencies(softlune_preset_thumbnails softlune_bundle softlune_sprites)
