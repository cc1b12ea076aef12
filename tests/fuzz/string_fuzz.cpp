// fuzz-library: base
// Feeds arbitrary bytes through the text layer: UTF-8 decoding and the UTF-16 round trip,
// code pages, number parsing, attribute strings and the tokenizer. Nothing may crash, and
// every UTF-16 text must come back unchanged from its UTF-8 form.
#include "base/AttributeString.h"
#include "base/String.h"
#include "base/Tokenizer.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace Galdrimon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);

    // UTF-8 in every form: whole, through the iterator, into a fixed buffer.
    CString text(bytes, size);
    TUtf8ToUtf32 iter(bytes, size);
    CString decoded;
    if (decoded.Replace(0, 0, iter))
        std::abort();
    TTextBuffer<11> small(bytes, size);
    if (small.Length() > 11)
        std::abort();

    // Any UTF-16 text survives a UTF-8 round trip, lone surrogates included.
    CString units(reinterpret_cast<const char16_t*>(data), size / 2);
    if (CString(units.ToUtf8()) != units)
        std::abort();

    for (int codePage : {1251, 1252, 1256})
    {
        CString paged;
        paged.Replace(0, 0, bytes, size, codePage);
        if (paged.Length() != size)
            std::abort();
    }

    size_t consumed = 0;
    text.ToInt32(16, &consumed);
    text.ToInt64(10, &consumed);
    text.ToUint32(8, &consumed);
    text.ToDouble(&consumed);
    if (consumed > text.Length())
        std::abort();
    text.ToMetres(&consumed);
    if (consumed > text.Length())
        std::abort();
    const char* end = nullptr;
    ParseDouble(bytes, size, &end);
    if (end < bytes || end > bytes + size)
        std::abort();

    // The bytes as an attribute string: walk it, read and edit every key.
    size_t position = 0;
    TText key, value;
    int entries = 0;
    CString summary;
    int count = 0;
    while (text.NextAttribute(position, key, value))
    {
        if (++entries > int(text.Length()) + 1)
            std::abort();
        AppendKeyValueText(summary, key, value, count, 8);
    }
    CString edited(text);
    position = 0;
    while (text.NextAttribute(position, key, value))
    {
        const CString k(key);
        edited.SetAttribute(k, CString(u"v"));
        if (edited.Attribute(k) != TText(u"v") && !k.IsEmpty())
            std::abort();
        edited.SetAttribute(k, CString());
    }
    edited.Trim();

    TTextTokenizer tokenizer(text, u" ,", u"()", true);
    tokenizer.Count();
    tokenizer.Tokens();
    return 0;
}
