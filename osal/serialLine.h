// What the firmware console's protocols need of a serial line: reads that end on a count or on silence,
// whole writes, dropping stale input, and a bounded wait for the next byte. The console module gives the
// protocols a line over its open serial port; nothing above this interface touches the port itself.
#ifndef OSAL_SERIAL_LINE_H
#define OSAL_SERIAL_LINE_H

#include <cstdint>

class SerialLine {
  public:
    virtual ~SerialLine() = default;
    // Reads until count bytes arrived or the line fell silent; got is the number read (0 on silence).
    // False when the line itself failed.
    virtual bool read(uint8_t* buffer, uint32_t count, uint32_t& got) = 0;
    // Reads what the line holds now, up to count, without waiting for more; got may be 0. False when the
    // line itself failed.
    virtual bool readPending(uint8_t* buffer, uint32_t count, uint32_t& got) = 0;
    // Writes the bytes in one call; false unless every byte was written.
    virtual bool write(const uint8_t* data, uint32_t count) = 0;
    // Discards input that arrived and was not read (and output not yet sent); false on failure.
    virtual bool dropInput() = 0;
    // Waits until input is ready or the time passed; false on timeout or a failed line.
    virtual bool waitInput(uint32_t milliseconds) = 0;
    // The line's clock in milliseconds: the time bounds of the protocols are deadlines on it, so that a
    // line whose silence costs no real time (a test's) keeps them.
    virtual uint64_t nowMs() = 0;
};

// Bytes dropped at most while waiting for a line to fall silent: a line that sends more chatters.
inline constexpr uint32_t SERIAL_LINE_DRAIN_LIMIT = 4096;
// Line time a wait for a line to fall silent takes at most: a far end that keeps sending, however
// slowly, is not waited for longer.
inline constexpr uint64_t SERIAL_LINE_DRAIN_MS = 2000;

// Reads and drops what the line sends until it falls silent, `limit` bytes were dropped, or
// SERIAL_LINE_DRAIN_MS of the line's time passed (looked at after every byte that had to be waited for).
// False only when the line itself failed.
bool serialLineDrain(SerialLine& line, uint32_t limit = SERIAL_LINE_DRAIN_LIMIT);

#endif
