// KTNetworkMgr.dll: our network-manager library, with the suite library's two exports.
#include <new>

#include "services/netmgr/KTNetworkMgr/AccountNetworkMgr.h"

extern "C" Network::IKTNetworkMgr* CreateKTNetworkMgr() {
  return new (std::nothrow) netmgr::CAccountNetworkMgr();
}

extern "C" void DestroyKTNetworkMgr(Network::IKTNetworkMgr* manager) {
  delete static_cast<netmgr::CAccountNetworkMgr*>(manager);
}
