// The check that an XML file named on the command line is the kind of document it is given
// as: the library's readers skip elements they do not know, so a style sheet or a route
// profile of the wrong kind would be read as an empty one.
#pragma once

#include <string>

namespace Galdrimon::Program
{

/*
Throws CCommandError with code 15 and a message naming the file and what it was given as
(what, e.g. "style sheet") when the first element of the XML file is not root. A file that
cannot be opened or is not well-formed XML up to its first element passes: the reader that
loads it reports that fault.
*/
void CheckDocumentRoot(const std::string& fileName, const char* root, const std::string& what);

} // namespace Galdrimon::Program
