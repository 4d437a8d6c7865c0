#pragma once

//==============================================================================
/**
    Ends the standalone app as its close button does when it is asked to end by a signal
    (SIGTERM, SIGINT, SIGHUP) or loses its X display: the plug-in state, the audio settings and
    the window position are written to the settings file, and then the app quits through the
    framework's shutdown, which closes the audio device, and exits with status 0.
*/
namespace AppShutdown
{
    /** Starts watching. Call once, on the message thread, after the framework has set up its
        message loop (from the application factory): it installs its own SIGINT handler as it
        does so, and would replace one installed earlier.
    */
    void start();
}
