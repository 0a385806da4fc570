// The dial-up connection screen on the way home: stages, a progress bar that
// holds the way modems did, a travelling packet, stars and a rotating tip.
#pragma once

const int DIALUP_STAGES = 5;
const int DIALUP_TIP_COUNT = 8;

int dialup_stage(float t);             // 0..4: the last threshold t has reached
float dialup_progress(float t);        // 0..1 with the holds at 30 % and 72 %
int dialup_tip_index(float t, int variant);  // changes every 3.5 s from the variant on
void dialup_draw(void);  // the whole screen, from dialup_time and dialup_variant; no input
