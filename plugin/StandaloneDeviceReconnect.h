#pragma once

//==============================================================================
/**
    Runs DeviceReconnect for the framework's stock standalone app, on the message thread, over
    the wrapper's device manager: a failed device is closed, and its setup (type, devices, rate
    and buffer size) is opened again once a second until it works.
*/
namespace StandaloneDeviceReconnect
{
    /** Starts watching once the app's window and device manager exist; call before the app runs
        its message loop. It ends with the app.
    */
    void startOnceRunning();
}
