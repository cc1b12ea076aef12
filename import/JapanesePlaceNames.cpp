#include "import/JapanesePlaceNames.h"

#include "base/Result.h"

namespace Galdrimon
{

TJapanesePlaceNames LoadJapanesePlaceNameDictionary(const std::string&)
{
    // The JMnedict reader is not part of this build yet.
    throw TResult(KErrorUnimplemented);
}

} // namespace Galdrimon
