// fuzz-library: import
// Feeds arbitrary bytes to the dBASE reader: as a join table (all records, sorted, then
// looked up) and record by record as the shapefile reader reads them. Any failure must be
// a result code; nothing may crash or allocate beyond what the input can hold.
#include "base/DataInputStream.h"
#include "base/Logger.h"
#include "base/MemoryStream.h"
#include "base/Result.h"
#include "import/DbfTable.h"

#include <cstdint>
#include <cstdlib>

using namespace Galdrimon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int quiet = Logger.SetMaxLevel(KLogError);
    (void)quiet;
    // The first byte chooses the code page, so that every decoder is reached.
    const int32_t codePages[] = {0, 1251, 1252, 1256, 850};
    int32_t codePage = size ? codePages[data[0] % 5] : 0;

    CatchResult([&] {
        TMemoryInputStream stream(data, int64_t(size));
        CDbfTable table(stream, "fuzz.dbf", CString("p_"), CString("ID"), CString(""), codePage);
        if (table.RecordCount() > size)
            std::abort();
        table.CountRecords(CString("*"));
        table.FieldValue(CString("1"), CString("p_NAME"), 0);
        for (const auto& field : table.Header().fields)
        {
            CString name("p_");
            name.Append(field.name);
            table.FieldValue(CString("*"), name, 1);
        }
    });

    CatchResult([&] {
        TMemoryInputStream stream(data, int64_t(size));
        TDataInputStream reader(stream);
        TDbfHeader header;
        ReadDbfHeader(reader, header);
        TDbfValueList values;
        bool deleted = false;
        CString key;
        for (uint64_t i = 0; i < header.recordCount && i < 64; i++)
            ReadDbfRecord(reader, header, codePage, i, values, deleted, 0, &key);
    });
    return 0;
}
