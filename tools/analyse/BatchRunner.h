#pragma once

#include <functional>

//==============================================================================
/** Runs a numbered batch of independent jobs in parallel while the calling thread hands their
    results on in the batch's own order, so that parallel output reads exactly like serial output.
*/
namespace BatchRunner
{
    /** Runs job (i) for every i from 0 to count - 1 on up to numThreads threads. On the calling
        thread, calls onFinished (i) in order of i, as soon as job i and every job before it are
        done, and onProgress (numDone) whenever another job finishes. Returns when all are done.
    */
    void run (int count,
              int numThreads,
              const std::function<void (int)>& job,
              const std::function<void (int)>& onFinished,
              const std::function<void (int)>& onProgress);
}
