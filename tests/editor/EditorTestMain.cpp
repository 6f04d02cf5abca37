/*
 * Hands the command line and "murmel-editor-test" to runProductTests.
 */
#include "ProductTestMain.h"

int main (int argc, char** argv)
{
    return runProductTests (argc, argv, "murmel-editor-test");
}
