// Skelbor, the map compiler.
#include "compiler/SkelborProgram.h"

int main(int argc, char** argv)
{
    return Galdrimon::SkelborMain(argc, argv);
}
