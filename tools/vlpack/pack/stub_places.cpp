// Where `vlpack build` finds a stub when none is given: beside the tool,
// and where `make install` puts them.
#include "tools/vlpack/pack/build.h"

#include "tools/vlpack/file_io.h"

namespace {

// The folder the tool runs from; /proc/self/exe and GetModuleFileName name
// the file itself, so a moved or copied tree still finds its stubs.
fs::path ToolFolder() {
  fs::path self = SelfPath();
  return self.empty() ? fs::current_path() : self.parent_path();
}

// Each architecture's stub as `make install` places it: PREFIX/bin/vlpack
// and PREFIX/share/vlsetup/ARCH/vlsetup.exe (cmake/native.cmake).
fs::path InstalledStub(const fs::path& toolFolder, const char* arch) {
  return (toolFolder / ".." / "share" / "vlsetup" / arch / "vlsetup.exe").lexically_normal();
}

}  // namespace

std::vector<fs::path> DefaultStubPlaces() {
  // Beside the tool (vlpack.exe as the Windows zip and a build tree hold
  // it), in a build tree (build/vlpack), then in an installed tree.
  fs::path dir = ToolFolder();
  return {dir / "vlsetup.exe", dir / "stub" / "i686" / "vlsetup.exe", InstalledStub(dir, "i686")};
}

std::vector<fs::path> ShippedStubPlaces() {
  std::vector<fs::path> places = DefaultStubPlaces();
  fs::path dir = ToolFolder();
  places.push_back(dir / "stub" / "x86_64" / "vlsetup.exe");
  places.push_back(InstalledStub(dir, "x86_64"));
  return places;
}

fs::path FindDefaultStub() {
  for (const fs::path& place : DefaultStubPlaces()) {
    std::error_code ec;
    if (fs::is_regular_file(place, ec)) return place;
  }
  return fs::path();
}

std::string DefaultStubPlacesText() {
  std::string looked;
  for (const fs::path& place : DefaultStubPlaces()) {
    looked += (looked.empty() ? "" : ", ") + Display(place);
  }
  return looked;
}
