# SPDX-License-Identifier: GPL-3.0-or-later
# Generated bundle pictures, written into the build tree's bundle after the
# copy of resources/: the editor's interface pictures, drawn with cairo, and
# the preset thumbnails, rendered by the engine itself.

add_executable(softlune-ui-icons ${CMAKE_CURRENT_LIST_DIR}/make_ui_icons.cpp)
target_link_libraries(softlune-ui-icons PRIVATE PkgConfig::CAIRO)

# The strip catalogue names the strip's pictures: the preset thumbnails
# rendered here and the size and sharpness pictures drawn with the others.
set(softlune_strip_catalogue ${CMAKE_SOURCE_DIR}/resources/strips.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${softlune_strip_catalogue})
file(READ ${softlune_strip_catalogue} softlune_strips)

macro(softlune_strips_json result)
  string(JSON ${result} ERROR_VARIABLE error ${ARGN})
  if(error)
    message(FATAL_ERROR "${softlune_strip_catalogue}: ${error}")
  endif()
endmacro()

# The picture names of the catalogue's panels whose pictures are in that folder
# (RANGE n counts from 0 to n, so each loop stops at n).
function(softlune_strip_pictures out folder)
  set(names)
  softlune_strips_json(panels LENGTH "${softlune_strips}")
  foreach(i RANGE ${panels})
    if(i EQUAL panels)
      break()
    endif()
    softlune_strips_json(panel_folder GET "${softlune_strips}" ${i} folder)
    if(NOT panel_folder STREQUAL folder)
      continue()
    endif()
    softlune_strips_json(entries LENGTH "${softlune_strips}" ${i} entries)
    foreach(j RANGE ${entries})
      if(j EQUAL entries)
        break()
      endif()
      softlune_strips_json(name GET "${softlune_strips}" ${i} entries ${j} image)
      list(APPEND names ${name})
    endforeach()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# Every picture at one pixel a point and at two (@2x).
function(softlune_picture_files out folder)
  set(files)
  foreach(name ${ARGN})
    list(APPEND files ${folder}/${name}.png ${folder}/${name}@2x.png)
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

softlune_picture_files(softlune_root_pictures ${SOFTLUNE_BUNDLE_DIR} FolderOpen FolderClose toolbar)
softlune_strip_pictures(softlune_strip_icons UI_ICONS)
softlune_picture_files(softlune_icon_pictures ${SOFTLUNE_BUNDLE_DIR}/UI_ICONS ${softlune_strip_icons}
  settings about share editmask source library camera paste portrait Paint Clear sizeSmall sizeNorm sizeBig)
add_custom_command(OUTPUT ${softlune_root_pictures} ${softlune_icon_pictures}
  COMMAND softlune-ui-icons ${SOFTLUNE_BUNDLE_DIR}
  DEPENDS softlune-ui-icons
  COMMENT "Drawing the interface pictures")
add_custom_target(softlune_ui_icons ALL DEPENDS ${softlune_root_pictures} ${softlune_icon_pictures})
add_dependencies(softlune_ui_icons softlune_bundle)

# The thumbnails need the preset renderer; the scene they show is drawn by the tool.
add_executable(softlune-preset-thumbnails ${CMAKE_CURRENT_LIST_DIR}/make_preset_thumbnails.cpp)
# The tool reads the strip catalogue for the presets it renders.
target_link_libraries(softlune-preset-thumbnails PRIVATE softlune_engine softlune_strip_catalogue)

softlune_strip_pictures(softlune_thumbnail_names Presets)
softlune_picture_files(softlune_thumbnails ${SOFTLUNE_BUNDLE_DIR}/Presets ${softlune_thumbnail_names})
file(GLOB softlune_preset_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/Presets/*.json)
set(softlune_thumbnail_inputs softlune-preset-thumbnails ${softlune_preset_files} ${softlune_strip_catalogue})
# The stars are drawn from the sprites, so a change of their drawing renders again.
list(APPEND softlune_thumbnail_inputs ${CMAKE_CURRENT_LIST_DIR}/sprite_generator.cpp)
add_custom_command(OUTPUT ${softlune_thumbnails}
  COMMAND softlune-preset-thumbnails ${SOFTLUNE_BUNDLE_DIR}
  DEPENDS ${softlune_thumbnail_inputs}
  COMMENT "Rendering the preset thumbnails")
add_custom_target(softlune_preset_thumbnails ALL DEPENDS ${softlune_thumbnails})
add_dependencies(softlune_preset_thumbnails softlune_bundle softlune_sprites)
