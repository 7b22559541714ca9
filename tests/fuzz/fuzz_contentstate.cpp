// Reads arbitrary content with TContentState whole and cut into pieces at
// places the input chooses: a page's stream arrives a buffer at a time, and
// what it leaves open must not depend on where the buffers end.

#include "pdf/contentstate.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string stateOf(const std::uint8_t *data, size_t size, const std::vector<size_t> &cuts)
{
    TContentState state;
    size_t at = 0;
    for (size_t cut : cuts) {
        state.write(data + at, cut - at);
        at = cut;
    }
    state.write(data + at, size - at);
    state.finish();
    return state.before() + '|' + state.after();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // The first two bytes choose the pieces: a first cut, then a step.
    const size_t content = size - 2;
    const size_t first = content == 0 ? 0 : data[0] % (content + 1);
    const size_t step = size_t(data[1] % 16) + 1;
    std::vector<size_t> cuts;
    for (size_t cut = first; cut < content; cut += step)
        cuts.push_back(cut);
    const std::string whole = stateOf(data + 2, content, {});
    if (stateOf(data + 2, content, cuts) != whole)
        std::abort();
    return 0;
}
