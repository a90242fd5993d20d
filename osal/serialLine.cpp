#include "osal/serialLine.h"

#include <algorithm>

bool serialLineDrain(SerialLine& line, uint32_t limit) {
    const uint64_t deadline = line.nowMs() + SERIAL_LINE_DRAIN_MS;
    uint8_t chunk[64];
    for (uint32_t dropped = 0; dropped < limit && line.nowMs() < deadline;) {
        uint32_t got = 0;
        // What has arrived already; when nothing has, one byte or the silence that ends the drain. A read of
        // more would wait for all of it: a line that sends a byte now and then would hold it past the clock.
        if (!line.readPending(chunk, std::min<uint32_t>(sizeof chunk, limit - dropped), got))
            return false;
        if (got == 0) {
            if (!line.read(chunk, 1, got))
                return false;
            if (got == 0)
                break;
        }
        dropped += got;
    }
    return true;
}
