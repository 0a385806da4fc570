// The appearance text of ENTER, NAME and OK USER: what parses is in range and
// survives a format / parse round trip; what does not parse leaves the record
// untouched. The formatter gets arbitrary records from the same input.
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "net/session.h"

static int same(const Appearance& a, const Appearance& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char* text = fuzz_cstring(data, size);
    Appearance a, before;
    std::memset(&a, 0xA5, sizeof a);
    before = a;
    if (appearance_parse(text, &a)) {
        FUZZ_CHECK(a.sex == 1 || a.sex == 2);
        FUZZ_CHECK(a.face < 4 && a.hairstyle < 4 && a.hair_colour < 5 && a.clothing < 6 && a.trousers < 4);
        char* out = (char*)std::malloc(APPEARANCE_TEXT_SIZE);
        appearance_format(&a, out, APPEARANCE_TEXT_SIZE);
        Appearance back;
        FUZZ_CHECK(appearance_parse(out, &back));
        FUZZ_CHECK(same(a, back));
        std::free(out);
    } else {
        FUZZ_CHECK(same(a, before));
    }
    std::free(text);

    // Any six bytes as a record: the text fits its buffer, and reads back reduced to the ranges.
    if (size >= sizeof(Appearance)) {
        Appearance r;
        std::memcpy(&r, data, sizeof r);
        int cap = 1 + data[size - 1] % APPEARANCE_TEXT_SIZE;
        char* out = (char*)std::malloc((size_t)cap);
        appearance_format(&r, out, cap);
        FUZZ_CHECK(std::memchr(out, 0, (size_t)cap) != nullptr);
        if (cap == APPEARANCE_TEXT_SIZE && r.sex <= 2) {
            Appearance back;
            FUZZ_CHECK(appearance_parse(out, &back));
            FUZZ_CHECK(back.sex == (r.sex ? r.sex : 1) && back.face == r.face % 4 &&
                       back.hairstyle == r.hairstyle % 4 && back.hair_colour == r.hair_colour % 5 &&
                       back.clothing == r.clothing % 6 && back.trousers == r.trousers % 4);
        }
        std::free(out);
    }
    return 0;
}
