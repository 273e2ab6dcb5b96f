#pragma once
// The stand-in's own class ID (not AmiBroker's), the one
// register_broker_stand_in.sh maps the ProgID Broker.Application to.

#include <windows.h>

namespace tarvine::fakes {

// {00377D6B-175B-4DAE-929C-BEF9ABC42529}
inline constexpr CLSID kBrokerStandInClsid = {
    0x00377d6b, 0x175b, 0x4dae, {0x92, 0x9c, 0xbe, 0xf9, 0xab, 0xc4, 0x25, 0x29}};

}  // namespace tarvine::fakes
