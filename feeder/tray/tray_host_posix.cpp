// No notification area is reached from here: the feeder runs without a tray.
#include <pthread.h>

#include <string>

#include "feeder/tray/tray_host.h"
#include "feeder/tray/tray_model.h"

namespace tarvine {

std::unique_ptr<TrayHost> make_system_tray_host(std::span<const unsigned char>) { return nullptr; }

void name_tray_thread() {
  const std::string name(kTrayThreadName);
  pthread_setname_np(pthread_self(), name.c_str());
}

}  // namespace tarvine
