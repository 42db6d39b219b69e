# Warnings and sanitizers shared by every target of the project.
add_library(panora_options INTERFACE)
target_compile_options(panora_options INTERFACE -Wall -Wextra)
target_include_directories(panora_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_definitions(panora_options INTERFACE QT_NO_KEYWORDS)

if(PANORA_SANITIZE)
  target_compile_options(panora_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(panora_options INTERFACE -fsanitize=address,undefined)
endif()

if(PANORA_TSAN)
  if(PANORA_SANITIZE)
    message(FATAL_ERROR "PANORA_TSAN and PANORA_SANITIZE cannot be combined")
  endif()
  target_compile_options(panora_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(panora_options INTERFACE -fsanitize=thread)
endif()

# Fuzz builds instrument every library for coverage; the fuzz targets add libFuzzer's main.
if(PANORA_BUILD_FUZZ)
  target_compile_options(panora_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(panora_options INTERFACE -fsanitize=address,undefined)
endif()

# panora_library(<name> <folder-relative sources...>) builds one library from a folder.
function(panora_library name)
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB _headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${_sources} ${_headers})
  target_link_libraries(${name} PUBLIC panora_options)
endfunction()
