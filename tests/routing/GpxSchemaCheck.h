// Validation of GPX documents against the GPX 1.1 schema with xmllint (Debian libxml2-utils),
// reading the schema from the shared sample data; never over the network.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace Galdrimon::Test
{

inline std::filesystem::path GpxSchemaPath()
{
    return std::filesystem::path(GALDRIMON_SHARED_DATA) / "gpx" / "gpx-1.1.xsd";
}

// Empty when xmllint and the schema are there; otherwise why the check cannot run.
inline std::string GpxSchemaCheckUnavailable()
{
    if (!std::filesystem::exists(GpxSchemaPath()))
        return "the GPX 1.1 schema is not in the shared data: " + GpxSchemaPath().string();
    if (std::system("xmllint --version >/dev/null 2>&1") != 0)
        return "xmllint is not installed (Debian package libxml2-utils)";
    return {};
}

// Validates a document; returns xmllint's complaints, empty when the document is valid.
inline std::string GpxSchemaErrors(const std::vector<uint8_t>& document, const std::string& name)
{
    const std::filesystem::path file =
        std::filesystem::path(::testing::TempDir()) / (name + "_" + std::to_string(getpid()) + ".gpx");
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(document.data()), std::streamsize(document.size()));
    }
    const std::string command = "xmllint --nonet --noout --schema '" + GpxSchemaPath().string() + "' '" +
                                file.string() + "' 2>&1";
    std::string output;
    int status = -1;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[512];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        status = pclose(pipe);
    }
    std::filesystem::remove(file);
    return status == 0 ? std::string() : "xmllint status " + std::to_string(status) + ": " + output;
}

} // namespace Galdrimon::Test
