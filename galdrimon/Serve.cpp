#include "galdrimon/Serve.h"

#include <cstdio>

namespace Galdrimon
{

int RunServe(const std::vector<std::string>&)
{
    std::fprintf(stderr, "serve: not built yet\n");
    return 15;
}

} // namespace Galdrimon
