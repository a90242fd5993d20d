#include "ial/cliPort.h"

namespace {

constexpr int32_t kSerialStatusFailed = -1;

} // namespace

int32_t ComPort::open(const char* path) {
    close();
    port_ = osal_serialPortOpen(path);
    line_.attach(port_);
    return port_ != nullptr ? 0 : static_cast<int32_t>(osal_serialPortGetLastStatus());
}

int32_t ComPort::configure(const CliPortSettings& settings) {
    const SERIAL_PORT_SETTINGS applied{settings.baudIndex, settings.dataBits, settings.stopBits, settings.parity,
                                       0, settings.interByteDelayUs, settings.postWriteDelayUs};
    return static_cast<int32_t>(osal_serialPortSetParam(port_, &applied));
}

int32_t ComPort::clearError() { return static_cast<int32_t>(osal_serialPortClearError(port_)); }

void ComPort::close() {
    if (port_ != nullptr)
        osal_serialPortClose(port_);
    port_ = nullptr;
    line_.attach(nullptr);
}

SERIAL_PORT_HANDLE* ComPort::release() {
    SERIAL_PORT_HANDLE* port = port_;
    port_ = nullptr;
    return port;
}

CliRegisterFunction cliRegisterOver(REGISTER_OP operation, SERIAL_PORT_HANDLE* port, uint8_t revision) {
    return [operation, port, revision](uint32_t op, uint32_t address, uint32_t data, uint32_t* out) {
        uint32_t word = 0;
        uint8_t byte = 0;
        const bool wantsByte = (op & CLI_OP_BYTE) != 0;
        const ZELKOR_STATUS status =
            operation(port, op, address, data, wantsByte ? static_cast<void*>(&byte) : static_cast<void*>(&word),
                      revision);
        if (out != nullptr)
            *out = wantsByte ? byte : word;
        return static_cast<int32_t>(status);
    };
}

CliRegisterFunction ComPort::romRegisterAccess() {
    // Reopening the port between passes must not leave the operation on a closed handle.
    return [this](uint32_t op, uint32_t address, uint32_t data, uint32_t* out) {
        if (port_ == nullptr)
            return kSerialStatusFailed;
        return cliRegisterOver(hws_operation_quenza_Cli, port_, 0)(op, address, data, out);
    };
}
