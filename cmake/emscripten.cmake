# WebAssembly build with Debian's emscripten (apt-get install emscripten):
#   cmake -S . -B build-wasm -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake
# (or `cmake --preset wasm`). It builds the library as a static archive and,
# from it, web/'s module: vorn.wasm with the npm package and the page around
# it (web/CMakeLists.txt). The host program, the benchmarks and the native
# tests are left out, as in every cross build.
find_program(VORN_EMCC NAMES emcc REQUIRED)
# emcc is a wrapper in /usr/bin; em-config names the folder that holds the
# CMake platform file (/usr/share/emscripten on Debian).
execute_process(COMMAND em-config EMSCRIPTEN_ROOT OUTPUT_VARIABLE VORN_EMSCRIPTEN_ROOT
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE vorn_em_config ERROR_QUIET)
if(NOT vorn_em_config EQUAL 0 OR NOT EXISTS "${VORN_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake")
  set(VORN_EMSCRIPTEN_ROOT /usr/share/emscripten)
endif()
include("${VORN_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake")
