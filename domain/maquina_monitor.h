#pragma once
// Machine status snapshot: the sensor and process state decoded from one "status.info.result"
// message. A short-lived decoder: the controller creates one per message and discards it.
#include "domain/status.h"
#include "messaging/prot_msg.h"

#include <cstdint>
#include <stdexcept>

namespace panora {

class EMaquinaMonitorError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The machine record the snapshot derives from; only the members used here.
class TMonitorInfo {
public:
    TMonitorInfo();
    virtual ~TMonitorInfo() = default;

    std::int32_t CODIGO = 0;
    EStatusSensor STATUS_SENSOR = EStatusSensor::ssParado;
    double STATUS_SENSOR_DATA = 0.0; // day count
    EStatusProcesso STATUS_PROCESSO = EStatusProcesso::spParado;
    double STATUS_PROCESSO_DATA = 0.0; // day count
};

class TMaquinaMonitor : public TMonitorInfo {
public:
    // Decodes Parametro2 (process state), Parametro3 (open production records, checked only)
    // and Mensagem (sensor row) of a "status.info.result" message; other actions change nothing.
    // All or nothing: on EMaquinaMonitorError (or a transport/dataset error) the members keep
    // the values they had before the call.
    void LoadFromMessage(const TProtMsg& pMessage);
};

} // namespace panora
