# Sourced by release.sh and verify_release.sh: the native tree of a release (the widget and the
# Linux package), configured the same way by both. The compilers map the source and build
# folders to fixed names, so that nothing of where a build runs reaches the executables (their
# debug information, and so the build ID that stays after stripping): the same commit built
# elsewhere with the same toolchain gives the same bytes.
#
#   configure_native_release SOURCE_DIR BUILD_DIR [CMAKE_ARGUMENT...]
configure_native_release() {
  local src=$1 build=$2
  shift 2
  local map="-ffile-prefix-map=$src=. -ffile-prefix-map=$build=build"
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$map" -DCMAKE_CXX_FLAGS="$map" "$@"
}

# The widget's build settings that RELEASE.txt names and verify_release.sh builds with.
native_widget_settings=(VELMORA_PORTAL_URL VELMORA_WIDGET_HOST VELMORA_AUTHOR_HREF VELMORA_AUTHOR_EMAIL
  VELMORA_WGT_MTIME)
