#pragma once
// First-order low-pass filter step: alpha * prev_output + (1 - alpha) * input.
// alpha near 1 smooths more.
float dsp_low_pass(float input, float prev_output, float alpha);
