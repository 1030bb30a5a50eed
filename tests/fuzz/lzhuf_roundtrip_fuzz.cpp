// The maker's encoder against both decoders: whatever the input, each parse
// gives a stream that the stub's decoder and the literal decoder in
// lzhuf_reference.h turn back into exactly the input, with no bit needed
// past the stream's end and no match running past the unpacked size.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "src/format/lzhuf.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/lzhuf_reference.h"
#include "tools/vlpack/codec/lzhuf_encode.h"

namespace {

void Collect(void* context, const uint8_t* data, uint32_t size) {
  std::vector<uint8_t>* out = static_cast<std::vector<uint8_t>*>(context);
  out->insert(out->end(), data, data + size);
}

void RoundTrip(const uint8_t* input, size_t size, LzhufEncodeMode mode) {
  std::vector<uint8_t> stream = LzhufEncode(input, size, mode);
  if (size == 0) CHECK(stream.empty());
  // An exactly sized copy, so that a read past the stream is caught.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[stream.size() + !stream.size()]);
  std::copy(stream.begin(), stream.end(), exact.get());

  std::unique_ptr<uint8_t[]> work(new uint8_t[kLzhufWorkSize]);
  std::vector<uint8_t> got;
  ByteSink sink = {Collect, &got};
  uint32_t flags = LzhufDecode(exact.get(), (uint32_t)stream.size(), (uint32_t)size,
                               reinterpret_cast<LzhufWork*>(work.get()), &sink);
  CHECK(flags == 0);
  CHECK(got.size() == size);
  CHECK(std::equal(got.begin(), got.end(), input));

  reference::Result want = reference::Decode(exact.get(), (uint32_t)stream.size(), (uint32_t)size);
  CHECK(!want.overrun && !want.readPastEnd);
  CHECK(want.out == got);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  RoundTrip(input, size, LzhufEncodeMode::Default);
  RoundTrip(input, size, LzhufEncodeMode::Best);
  return 0;
}
