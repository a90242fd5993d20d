// The firmware console's port over the serial port layer: the CliPort the open moves between its probe
// settings, with the layer's line over it for the console protocols.
#ifndef ZELKOR_CLI_PORT_H
#define ZELKOR_CLI_PORT_H

#include "ial/cliOpen.h"
#include "ial/comInstance.h"
#include "osal/osalCom.h"
#include "osal/serialPortLine.h"

#include <cstdint>

// The console's register operation (a REGISTER_OP): mr and mw commands on the port.
ZELKOR_STATUS cli_operation(SERIAL_PORT_HANDLE* port, uint32_t operation, uint32_t address, uint32_t data,
                            void* value, uint8_t revision);

// A register operation of the serial modules on a port, as the console's routines call it.
CliRegisterFunction cliRegisterOver(REGISTER_OP operation, SERIAL_PORT_HANDLE* port, uint8_t revision);

class ComPort : public CliPort {
  public:
    ComPort() : line_(nullptr) {}
    ~ComPort() override { close(); }
    ComPort(const ComPort&) = delete;
    ComPort& operator=(const ComPort&) = delete;

    int32_t open(const char* path) override;
    int32_t configure(const CliPortSettings& settings) override;
    int32_t clearError() override;
    void close() override;
    SerialLine& line() override { return line_; }
    CliRegisterFunction romRegisterAccess() override;

    // Hands the open port over to the instance that keeps it (the port no longer closes it).
    SERIAL_PORT_HANDLE* release();

  private:
    SERIAL_PORT_HANDLE* port_ = nullptr;
    SerialPortLine line_;
};

#endif
