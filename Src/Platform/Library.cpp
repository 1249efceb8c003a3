#include "Platform/Library.h"

#include <dlfcn.h>
#include <link.h>
#include <cstring>

namespace tw::platform {

namespace {
std::string LastDlError() {
  const char* e = ::dlerror();
  return e ? std::string(e) : std::string("unknown error");
}
}  // namespace

TLibHandle LoadSharedLibrary(const std::string& AFileName, std::string& AError) {
  ::dlerror();
  // RTLD_NODELETE: a release drops our reference but the code stays mapped. The media and SDL
  // libraries pull in others that keep global state, start helper threads or register exit
  // handlers and thread-local destructors; unmapping them under such state crashes at exit.
  void* h = ::dlopen(AFileName.c_str(), RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
  if (!h) AError = LastDlError();
  return h;
}

void FreeSharedLibrary(TLibHandle AHandle) {
  if (AHandle) ::dlclose(AHandle);
}

void* FindSymbol(TLibHandle AHandle, const char* AName, std::string& AError) {
  ::dlerror();
  void* p = ::dlsym(AHandle, AName);
  if (!p) AError = LastDlError();
  return p;
}

std::string ModulePathOf(const void* AAddress) {
  Dl_info info{};
  if (::dladdr(AAddress, &info) && info.dli_fname) return info.dli_fname;
  return {};
}

int CountLoadedObjects(const std::string& APrefix) {
  struct Ctx {
    const std::string* prefix;
    int count;
  } ctx{&APrefix, 0};
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        auto* c = static_cast<Ctx*>(data);
        if (!info->dlpi_name || !*info->dlpi_name) return 0;
        const char* base = std::strrchr(info->dlpi_name, '/');
        base = base ? base + 1 : info->dlpi_name;
        if (std::strncmp(base, c->prefix->c_str(), c->prefix->size()) == 0) ++c->count;
        return 0;
      },
      &ctx);
  return ctx.count;
}

}  // namespace tw::platform
