#include "tools/analyse/BatchRunner.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
    struct Closer
    {
        void operator() (std::FILE* file) const { std::fclose (file); }
    };

    using File = std::unique_ptr<std::FILE, Closer>;

    std::string readAll (std::FILE* file)
    {
        std::rewind (file);
        std::string text;

        for (int character; (character = std::fgetc (file)) != EOF;)
            text += static_cast<char> (character);

        return text;
    }

    // Reports written and finished out of turn come out whole and in order, whether they were kept
    // in memory or, past the limit, in a temporary file; a report that writes nothing gets no
    // separator.
    TEST (OrderedOutput, WritesReportsWholeAndInOrder)
    {
        const File file (std::tmpfile());
        ASSERT_NE (file, nullptr);

        {
            OrderedOutput output (file.get(), 5, "[", ",", {}, 8);
            output.write (3, "fourth, longer than the limit");
            output.write (1, "second");
            output.write (3, " and more");
            output.finish (3, {});
            output.write (0, "first");
            output.write (1, " again");
            output.finish (0, {});
            output.write (1, " and now");
            output.write (4, "");
            output.finish (4, {});
            output.finish (1, {});
            output.finish (2, {});
            EXPECT_TRUE (output.close());
        }

        EXPECT_EQ (readAll (file.get()), "[first,second again and now,fourth, longer than the limit and more,");
    }

    // Jobs that write in pieces while others run still give the output of a serial run.
    TEST (OrderedOutput, ParallelJobsReadLikeSerialOnes)
    {
        constexpr int numJobs = 12;
        const File file (std::tmpfile());
        ASSERT_NE (file, nullptr);
        std::string expected;

        for (int job = 0; job < numJobs; ++job)
            for (int piece = 0; piece < 50; ++piece)
                expected += std::to_string (job) + "." + std::to_string (piece) + "\n";

        OrderedOutput output (file.get(), numJobs, "", "", {}, 64);
        BatchRunner::run (numJobs, 4, [&output] (int job)
                          {
                              for (int piece = 0; piece < 50; ++piece)
                                  output.write (job, std::to_string (job) + "." + std::to_string (piece) + "\n");

                              output.finish (job, {}); });

        EXPECT_EQ (readAll (file.get()), expected);
    }
}
