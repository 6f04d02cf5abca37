#pragma once

/** Installs an X error handler that lets the process go on, as a host's does. */
void installTolerantXErrorHandler();
