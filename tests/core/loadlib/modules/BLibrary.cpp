// A dependency library ("B.framework/B") with nothing but a marker.
extern "C" __attribute__((visibility("default"))) int b_library_marker() {
    return 2;
}
