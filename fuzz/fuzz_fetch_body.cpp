// The fetcher's response reader over whatever a web host sends: the body is
// accepted only after a CR LF CR LF and a "200" at offsets 9..11, and it is
// exactly the bytes after the first blank line, moved to the front.
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "net/fetch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char* buffer = (char*)fuzz_block(data, size);
    int n = fetch_take_body(buffer, (int)size);

    int body = -1;
    for (size_t i = 0; i + 3 < size; i++)
        if (std::memcmp(data + i, "\r\n\r\n", 4) == 0) {
            body = (int)i + 4;
            break;
        }
    int status = size >= 12 ? (data[9] - '0') * 100 + (data[10] - '0') * 10 + (data[11] - '0') : -1;
    if (body < 0 || size < 12 || status != 200) {
        FUZZ_CHECK(n == -1);
    } else {
        FUZZ_CHECK(n == (int)size - body);
        FUZZ_CHECK(std::memcmp(buffer, data + body, (size_t)n) == 0);
    }
    std::free(buffer);
    return 0;
}
