// The manifest both stub images carry, read back the way Windows finds it:
// the resource directory of the image, then the XML in resource 1 of the
// manifest type.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/vlpack/pack/manifest_scope.h"

namespace {

const uint32_t kManifestType = 24;
const uint32_t kProcessManifest = 1;

// Builds a little-endian number from its top byte down: for the bytes 0B 02 and width 2 it takes
// 0x02 first, then 0x02 << 8 | 0x0B = 0x20B. The cast to uint8_t keeps a byte above 127 from being
// sign-extended over the higher bits. A read past the end throws, so a truncated image ends the
// test instead of yielding a made-up value.
uint32_t Le(const std::string& bytes, size_t at, int width) {
  if (at + width > bytes.size()) throw std::out_of_range("past the image");
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

struct Image {
  std::string bytes;
  // Zero means the image has no resource directory; Resources then returns nothing.
  uint32_t resourceRva = 0;
  struct Section {
    // The size is the section's length in the file, not in memory, so an address that Offset
    // accepts has bytes behind it there.
    uint32_t rva, size, offset;
  };
  std::vector<Section> sections;

  // Turns an address relative to the loaded image into a position in the file. With rva 0x3000,
  // size 0x200 and offset 0x1800, address 0x3010 gives 0x1810, while 0x3200 is already outside.
  size_t Offset(uint32_t rva) const {
    for (const Section& s : sections) {
      if (rva >= s.rva && rva < s.rva + s.size) return s.offset + (rva - s.rva);
    }
    throw std::out_of_range("address in no section");
  }
};

// A file that can't be opened leaves the bytes empty, and the first Le call below then throws.
Image Load(const std::string& path) {
  Image image;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  image.bytes = all.str();
  const std::string& b = image.bytes;
  const uint32_t pe = Le(b, 0x3c, 4);
  // The explicit length 4 keeps the two zero bytes in the string; without it the literal would end
  // after "PE".
  if (b.compare(pe, 4, std::string("PE\0\0", 4)) != 0) throw std::runtime_error("no PE header");
  const uint32_t sectionCount = Le(b, pe + 6, 2);
  // The optional header follows the 4-byte signature and the 20-byte file header.
  const uint32_t optional = pe + 24;
  const uint32_t optionalSize = Le(b, pe + 20, 2);
  // The data directories follow the fixed fields, which are longer in PE32+.
  const uint32_t directories = optional + (Le(b, optional, 2) == 0x20b ? 112 : 96);
  // Each directory entry is 8 bytes, an address and a size; the resources are entry 2, counted
  // from 0.
  image.resourceRva = Le(b, directories + 2 * 8, 4);
  for (uint32_t i = 0; i < sectionCount; ++i) {
    // The section headers, 40 bytes each, start where the optional header ends by its own stated
    // size, so this works for both PE32 and PE32+.
    const uint32_t at = optional + optionalSize + i * 40;
    image.sections.push_back({Le(b, at + 12, 4), Le(b, at + 16, 4), Le(b, at + 20, 4)});
  }
  return image;
}

// The entries of one resource directory: id (names are kept out) to the
// offset of what it points at, with the subdirectory bit.
std::map<uint32_t, uint32_t> DirectoryEntries(const Image& image, size_t directory) {
  std::map<uint32_t, uint32_t> entries;
  const uint32_t named = Le(image.bytes, directory + 12, 2);
  const uint32_t ids = Le(image.bytes, directory + 14, 2);
  // Named entries come first in the table, so counting starts behind them: with 1 named and 2 by
  // id, i runs over 1 and 2, at directory + 24 and + 32.
  for (uint32_t i = named; i < named + ids; ++i) {
    const size_t at = directory + 16 + i * 8;
    entries[Le(image.bytes, at, 4)] = Le(image.bytes, at + 4, 4);
  }
  return entries;
}

// The data of every language of resource type/id.
std::vector<std::string> Resources(const Image& image, uint32_t type, uint32_t id) {
  // Walks the three levels of the resource tree: type, id, language. A missing type or id gives an
  // empty list, not an exception, so the caller's check on the count reports it.
  std::vector<std::string> found;
  if (image.resourceRva == 0) return found;
  const size_t root = image.Offset(image.resourceRva);
  // The high bit of an entry's offset says that it leads to another directory; it must be masked
  // off before the offset is added to the root.
  const uint32_t subdirectory = 0x80000000u;
  auto types = DirectoryEntries(image, root);
  if (!types.count(type) || !(types[type] & subdirectory)) return found;
  auto names = DirectoryEntries(image, root + (types[type] & ~subdirectory));
  if (!names.count(id) || !(names[id] & subdirectory)) return found;
  for (const auto& language : DirectoryEntries(image, root + (names[id] & ~subdirectory))) {
    if (language.second & subdirectory) continue;
    // The offsets in the tree count from the resource root, but the data entry found here holds an
    // image address, which has to go through Offset.
    const size_t data = root + language.second;
    found.push_back(
        image.bytes.substr(image.Offset(Le(image.bytes, data, 4)), Le(image.bytes, data + 4, 4)));
  }
  return found;
}

// The XML's elements by their path from the root ("assembly/trustInfo"),
// with their attributes; fails on tags that do not nest.
struct Element {
  std::string path;
  std::map<std::string, std::string> attributes;
};

// Keeps the names of the open elements on a stack, which gives each new element its path and each
// closing tag the name it must match. Text between tags is passed over; TextOf reads that.
std::vector<Element> ParseXml(const std::string& xml) {
  std::vector<Element> elements;
  std::vector<std::string> open;
  for (size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at)) {
    const size_t end = xml.find('>', at);
    if (end == std::string::npos) throw std::runtime_error("unclosed tag");
    std::string tag = xml.substr(at + 1, end - at - 1);
    // Moved on before any continue below, so that the next search starts behind this tag and the
    // loop can't find it again.
    at = end + 1;
    if (tag.empty()) throw std::runtime_error("empty tag");
    if (tag[0] == '?' || tag[0] == '!') continue;
    if (tag[0] == '/') {
      if (open.empty() || open.back() != tag.substr(1)) throw std::runtime_error("bad nesting");
      open.pop_back();
      continue;
    }
    const bool empty = tag.back() == '/';
    if (empty) tag.pop_back();
    std::istringstream in(tag);
    Element element;
    std::string name;
    in >> name;
    for (const std::string& parent : open) element.path += parent + "/";
    element.path += name;
    std::string rest;
    // Reading up to a zero byte instead of a line end takes in attributes that are spread over
    // several lines.
    std::getline(in, rest, '\0');
    for (size_t eq = rest.find('='); eq != std::string::npos; eq = rest.find('=', eq + 1)) {
      // The key starts after the last white space before the equals sign. If there is none, npos +
      // 1 wraps to 0, the start of the text.
      size_t keyStart = rest.find_last_of(" \t\r\n", eq - 1) + 1;
      const char quote = rest[eq + 1];
      const size_t close = rest.find(quote, eq + 2);
      if (close == std::string::npos) throw std::runtime_error("unclosed attribute");
      element.attributes[rest.substr(keyStart, eq - keyStart)] =
          rest.substr(eq + 2, close - eq - 2);
      // Going on from the closing quote skips equals signs inside a value: a="b=c" stays one
      // attribute with the value b=c.
      eq = close;
    }
    // Stored when the tag opens, so parents come before their children and elements[0] is the
    // root.
    elements.push_back(element);
    if (!empty) open.push_back(name);
  }
  if (!open.empty()) throw std::runtime_error("unclosed element " + open.back());
  return elements;
}

// Matches the whole path, which tells the assembly's own assemblyIdentity from the one under
// dependentAssembly.
std::vector<Element> Named(const std::vector<Element>& elements, const std::string& path) {
  std::vector<Element> matching;
  for (const Element& e : elements) {
    if (e.path == path) matching.push_back(e);
  }
  return matching;
}

// The text inside the one element of that name.
std::string TextOf(const std::string& xml, const std::string& name) {
  // The space after the name keeps dpiAware from matching dpiAwareness; it also means that the tag
  // must have something after its name, such as an attribute.
  const size_t open = xml.find("<" + name + " ");
  const size_t start = xml.find('>', open);
  const size_t close = xml.find("</" + name + ">", start);
  if (open == std::string::npos || close == std::string::npos) return "(none)";
  return xml.substr(start + 1, close - start - 1);
}

// What every manifest of ours must say; level: the execution level it asks.
void ExpectManifest(const Image& image, const std::string& level) {
  const std::vector<std::string> manifests = Resources(image, kManifestType, kProcessManifest);
  // Several languages of the manifest would fail here as well as none. The ASSERT checks leave
  // this function at once, which protects the indexing that follows them.
  ASSERT_EQ(manifests.size(), 1u);
  const std::string& xml = manifests[0];
  std::vector<Element> elements;
  ASSERT_NO_THROW(elements = ParseXml(xml)) << xml;
  ASSERT_FALSE(elements.empty());
  EXPECT_EQ(elements[0].path, "assembly");
  // A missing attribute reads as empty here and fails the comparison; the at() calls further down
  // throw instead, which GoogleTest also reports as a failure.
  EXPECT_EQ(elements[0].attributes["xmlns"], "urn:schemas-microsoft-com:asm.v1");
  EXPECT_EQ(elements[0].attributes["manifestVersion"], "1.0");
  EXPECT_EQ(Named(elements, "assembly/assemblyIdentity").size(), 1u);

  // The trust section in the namespace that Windows XP reads too.
  const auto trust = Named(elements, "assembly/trustInfo");
  ASSERT_EQ(trust.size(), 1u);
  EXPECT_EQ(trust[0].attributes.at("xmlns"), "urn:schemas-microsoft-com:asm.v2");
  const auto asked =
      Named(elements, "assembly/trustInfo/security/requestedPrivileges/requestedExecutionLevel");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].attributes.at("level"), level);
  EXPECT_EQ(asked[0].attributes.at("uiAccess"), "false");

  const auto compatibility = Named(elements, "assembly/compatibility");
  ASSERT_EQ(compatibility.size(), 1u);
  EXPECT_EQ(compatibility[0].attributes.at("xmlns"),
            "urn:schemas-microsoft-com:compatibility.v1");
  // A set, so the order of the entries is free, but a missing or additional Id fails.
  std::set<std::string> versions;
  for (const Element& os : Named(elements, "assembly/compatibility/application/supportedOS")) {
    versions.insert(os.attributes.at("Id"));
  }
  EXPECT_EQ(versions, (std::set<std::string>{
                          "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Vista
                          "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
                          "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
                          "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
                          "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
                      }));

  // The themed common controls, version 6, of any processor.
  const auto controls =
      Named(elements, "assembly/dependency/dependentAssembly/assemblyIdentity");
  ASSERT_EQ(controls.size(), 1u);
  const std::map<std::string, std::string> wanted = {
      {"type", "win32"},
      {"name", "Microsoft.Windows.Common-Controls"},
      {"version", "6.0.0.0"},
      {"processorArchitecture", "*"},
      {"publicKeyToken", "6595b64144ccf1df"},
      {"language", "*"}};
  // Compares the whole map, so an attribute beyond these six fails too.
  EXPECT_EQ(controls[0].attributes, wanted);

  // Per-monitor DPI awareness: version 2 where Windows 10 has it, else
  // its first form, and for Windows Vista to 8.1 the older element.
  const auto application = Named(elements, "assembly/application");
  ASSERT_EQ(application.size(), 1u);
  EXPECT_EQ(application[0].attributes.at("xmlns"), "urn:schemas-microsoft-com:asm.v3");
  const auto aware = Named(elements, "assembly/application/windowsSettings/dpiAware");
  const auto awareness = Named(elements, "assembly/application/windowsSettings/dpiAwareness");
  ASSERT_EQ(aware.size(), 1u);
  ASSERT_EQ(awareness.size(), 1u);
  EXPECT_EQ(aware[0].attributes.at("xmlns"), "http://schemas.microsoft.com/SMI/2005/WindowsSettings");
  EXPECT_EQ(awareness[0].attributes.at("xmlns"),
            "http://schemas.microsoft.com/SMI/2016/WindowsSettings");
  EXPECT_EQ(TextOf(xml, "dpiAware"), "true/pm");
  EXPECT_EQ(TextOf(xml, "dpiAwareness"), "PerMonitorV2, PerMonitor");
}

class Manifest : public ::testing::TestWithParam<const char*> {
 protected:
  // The parameter names the stub's directory. Each call reads the file anew, so the bytes changed
  // in one test don't reach another.
  Image Stub() { return Load(std::string(VL_STUB_DIR) + "/" + GetParam() + "/vlsetup.exe"); }
};

TEST_P(Manifest, AsksForAnAdministratorAndListsTodaysWindows) {
  ExpectManifest(Stub(), "requireAdministrator");
}

// A per-user setup's stub, as vlpack rewrites it in place: the same
// manifest, but for the level it asks.
TEST_P(Manifest, APerUserSetupKeepsAllButTheLevel) {
  Image image = Stub();
  std::vector<uint8_t> bytes(image.bytes.begin(), image.bytes.end());
  ASSERT_EQ(MakeStubRunAsInvoker(&bytes), "");
  // Only the bytes are replaced: the resource address and sections still come from the stub before
  // the rewrite, so the manifest must be found through the old layout.
  image.bytes.assign(bytes.begin(), bytes.end());
  ExpectManifest(image, "asInvoker");
}

INSTANTIATE_TEST_SUITE_P(Stubs, Manifest, ::testing::Values("i686", "x86_64"));

}  // namespace
