// vtapack's GIF reader (giflib's records, composed frame by frame) on arbitrary files.
#include "fuzz_vtapack.h"
#include "vtapack/gif_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_picture_reader(vtapack::gif_read, data, size);
    return 0;
}
