#include "TolerantXErrors.h"

#include <X11/Xlib.h>

namespace
{
    int ignoreXError (Display*, XErrorEvent*)
    {
        return 0;
    }
}

void installTolerantXErrorHandler()
{
    // JUCE leaves X errors to the host when it runs as a plug-in, and Xlib's own handler ends
    // the process: a window of the window manager that goes away while JUCE asks about it (an
    // ordinary race) would end the test. A host handles them; these test processes play it.
    XSetErrorHandler (ignoreXError);
}
