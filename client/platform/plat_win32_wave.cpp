// The winmm wave output behind the platform's byte queue: four buffers of
// 1024 samples circulate between the device and the mixer, polled through
// their headers' done flags (no callback, no thread). The queue's length is
// the bytes of the buffers the device still holds, the one playing counted
// whole, which is what the mixer's ceiling division expects.
#include <windows.h>

#include <mmsystem.h>

#include <cstring>

#include "platform/platform.h"

enum { WAVE_BUFFERS = 4, WAVE_BUFFER_SAMPLES = 1024 };

// From plat_audio_open to plat_audio_close; device is null when none opened.
static struct {
    HWAVEOUT device;
    WAVEHDR header[WAVE_BUFFERS];
    int16_t data[WAVE_BUFFERS][WAVE_BUFFER_SAMPLES];
    int written[WAVE_BUFFERS];  // 1 from waveOutWrite until the done flag is seen
} wave;

static int held_by_device(int b) {
    if (wave.written[b] && (wave.header[b].dwFlags & WHDR_DONE)) wave.written[b] = 0;
    return wave.written[b];
}

int plat_audio_open(int rate) {
    if (wave.device) return 1;
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = (DWORD)rate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 2;
    format.nAvgBytesPerSec = (DWORD)rate * 2;
    // No device (a machine without sound, Wine without a driver): the run stays silent.
    if (waveOutOpen(&wave.device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
        wave.device = nullptr;
        return 0;
    }
    std::memset(wave.header, 0, sizeof wave.header);
    std::memset(wave.written, 0, sizeof wave.written);
    return 1;
}

int plat_audio_queued_bytes(void) {
    if (!wave.device) return 0;
    int bytes = 0;
    for (int b = 0; b < WAVE_BUFFERS; b++)
        if (held_by_device(b)) bytes += (int)wave.header[b].dwBufferLength;
    return bytes;
}

// Fills free buffers in 1024-sample pieces; what finds no free buffer is dropped,
// as a full device queue would drop it.
void plat_audio_queue(const int16_t* samples, int count) {
    if (!wave.device) return;
    for (int b = 0; b < WAVE_BUFFERS && count > 0; b++) {
        if (held_by_device(b)) continue;
        WAVEHDR* h = &wave.header[b];
        // Prepared afresh for each write, since the length may differ from the last one.
        if (h->dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(wave.device, h, sizeof *h);
        int n = count < WAVE_BUFFER_SAMPLES ? count : WAVE_BUFFER_SAMPLES;
        std::memcpy(wave.data[b], samples, (size_t)n * 2);
        std::memset(h, 0, sizeof *h);
        h->lpData = (LPSTR)wave.data[b];
        h->dwBufferLength = (DWORD)n * 2;
        if (waveOutPrepareHeader(wave.device, h, sizeof *h) != MMSYSERR_NOERROR) return;
        if (waveOutWrite(wave.device, h, sizeof *h) != MMSYSERR_NOERROR) {
            waveOutUnprepareHeader(wave.device, h, sizeof *h);
            return;
        }
        wave.written[b] = 1;
        samples += n;
        count -= n;
    }
}

void plat_audio_pause(int paused) {
    if (!wave.device) return;
    if (paused)
        waveOutPause(wave.device);
    else
        waveOutRestart(wave.device);
}

void plat_audio_close(void) {
    if (!wave.device) return;
    waveOutReset(wave.device);  // every buffer comes back marked done
    for (int b = 0; b < WAVE_BUFFERS; b++) {
        WAVEHDR* h = &wave.header[b];
        if (h->dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(wave.device, h, sizeof *h);
        wave.written[b] = 0;
    }
    waveOutClose(wave.device);
    wave.device = nullptr;
}
