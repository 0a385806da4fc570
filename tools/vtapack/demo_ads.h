// The built-in advertisements: animated pictures drawn in code for the hall's
// surfaces, so that a fresh server has something to show. Each is sized to
// the aspect of the surfaces it is meant for and made the same on every run.
#pragma once

#include <string>
#include <vector>

#include "picture.h"

namespace vtapack {

struct DemoAd {
    std::string file;     // file name inside the output folder, e.g. "dialup_card.vta"
    std::string slot;     // slot name the picture is drawn for, e.g. "air_screen"
    std::string numbers;  // slot numbers, e.g. "1,2"
    std::string title;    // one line for the listing
    RgbaPicture picture;
};

std::vector<DemoAd> demo_ads_make();

}  // namespace vtapack
