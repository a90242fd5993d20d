// The SerialLine over an open port of the serial port layer: what the firmware console's protocols, XMODEM
// and the debug port's drains read and write through. Silence waits go through the layer's silence seam;
// the line's clock moves on by every silent wait's full length, so that deadlines on it hold even where
// the seam answers at once.
#ifndef OSAL_SERIAL_PORT_LINE_H
#define OSAL_SERIAL_PORT_LINE_H

#include "osal/osalCom.h"
#include "osal/serialLine.h"

#include <cstdint>

class SerialPortLine : public SerialLine {
  public:
    explicit SerialPortLine(SERIAL_PORT_HANDLE* port) : port_(port) {}
    void attach(SERIAL_PORT_HANDLE* port) { port_ = port; }
    SERIAL_PORT_HANDLE* port() const { return port_; }

    bool read(uint8_t* buffer, uint32_t count, uint32_t& got) override;
    bool readPending(uint8_t* buffer, uint32_t count, uint32_t& got) override;
    bool write(const uint8_t* data, uint32_t count) override;
    bool dropInput() override;
    bool waitInput(uint32_t milliseconds) override;
    uint64_t nowMs() override;

  private:
    bool hungUp() const;
    SERIAL_PORT_HANDLE* port_;
    uint64_t silentMs_ = 0; // silence the seam answered faster than its length
};

#endif
