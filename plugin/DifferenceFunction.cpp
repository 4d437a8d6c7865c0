#include "plugin/DifferenceFunction.h"

#if defined(__x86_64__)
    #define OSTREL_X86 1
    #include <immintrin.h>
#else
    #define OSTREL_X86 0
#endif

namespace PitchDetector::DifferenceFunction
{
    namespace
    {
#if OSTREL_X86
        // Eight accumulators of two lags, each a separate chain of additions so that the
        // adder's latency is hidden: sixteen lags per pass over j, two passes per block.
        void computeBlockBaseline (const float* x, int firstLag, int window, double* sums) noexcept
        {
            constexpr int accumulators = 8;
            constexpr int lagsPerPass = 2 * accumulators;
            static_assert (lagsPerBlock % lagsPerPass == 0);

            for (int pass = 0; pass < lagsPerBlock; pass += lagsPerPass)
            {
                __m128d sum[accumulators];

                for (auto& s : sum)
                    s = _mm_setzero_pd();

                const auto* lagged = x + firstLag + pass;

                for (int j = 0; j < window; ++j)
                {
                    const auto current = _mm_set1_ps (x[j]);

                    for (int k = 0; k < accumulators / 2; ++k)
                    {
                        const auto difference = _mm_sub_ps (current, _mm_loadu_ps (lagged + j + 4 * k));
                        const auto low = _mm_cvtps_pd (difference);
                        const auto high = _mm_cvtps_pd (_mm_movehl_ps (difference, difference));
                        sum[2 * k] = _mm_add_pd (sum[2 * k], _mm_mul_pd (low, low));
                        sum[2 * k + 1] = _mm_add_pd (sum[2 * k + 1], _mm_mul_pd (high, high));
                    }
                }

                for (int k = 0; k < accumulators; ++k)
                    _mm_storeu_pd (sums + pass + 2 * k, sum[k]);
            }
        }

        /*  The wider paths use two exact equivalences. A fused multiply-add of the square
            changes no bit, because the square of a widened float is exact in double and only
            the addition rounds. And every other difference is taken by the multiply-adder as
            x[j] - 1 * x[j + lag], which is the same exact value rounded once: the same float,
            while the adder, which also does the widening, has less to do.
        */

        // Eight accumulators of four lags: the block in one pass.
        __attribute__ ((target ("avx2,fma"))) void computeBlockAvx2 (const float* x, int firstLag, int window, double* sums) noexcept
        {
            constexpr int accumulators = 8;
            static_assert (4 * accumulators == lagsPerBlock);

            __m256d sum[accumulators];

            for (auto& s : sum)
                s = _mm256_setzero_pd();

            const auto* lagged = x + firstLag;
            const auto one = _mm_set1_ps (1.0f);

            for (int j = 0; j < window; ++j)
            {
                const auto current = _mm_set1_ps (x[j]);

                for (int k = 0; k < accumulators; k += 2)
                {
                    const auto first = _mm256_cvtps_pd (_mm_sub_ps (current, _mm_loadu_ps (lagged + j + 4 * k)));
                    const auto second = _mm256_cvtps_pd (_mm_fnmadd_ps (_mm_loadu_ps (lagged + j + 4 * k + 4), one, current));
                    sum[k] = _mm256_fmadd_pd (first, first, sum[k]);
                    sum[k + 1] = _mm256_fmadd_pd (second, second, sum[k + 1]);
                }
            }

            for (int k = 0; k < accumulators; ++k)
                _mm256_storeu_pd (sums + 4 * k, sum[k]);
        }

        // Four accumulators of eight lags: the block in one pass. Four chains keep up with the
        // widening, which limits this loop more than the multiply-adder's latency does.
        __attribute__ ((target ("avx512f,fma"))) void computeBlockAvx512 (const float* x, int firstLag, int window, double* sums) noexcept
        {
            constexpr int accumulators = 4;
            static_assert (8 * accumulators == lagsPerBlock);

            __m512d sum[accumulators];

            for (auto& s : sum)
                s = _mm512_setzero_pd();

            const auto* lagged = x + firstLag;
            const auto one = _mm256_set1_ps (1.0f);

            for (int j = 0; j < window; ++j)
            {
                const auto current = _mm256_set1_ps (x[j]);

                for (int k = 0; k < accumulators; k += 2)
                {
                    const auto first = _mm512_cvtps_pd (_mm256_sub_ps (current, _mm256_loadu_ps (lagged + j + 8 * k)));
                    const auto second = _mm512_cvtps_pd (_mm256_fnmadd_ps (_mm256_loadu_ps (lagged + j + 8 * k + 8), one, current));
                    sum[k] = _mm512_fmadd_pd (first, first, sum[k]);
                    sum[k + 1] = _mm512_fmadd_pd (second, second, sum[k + 1]);
                }
            }

            for (int k = 0; k < accumulators; ++k)
                _mm512_storeu_pd (sums + 8 * k, sum[k]);
        }
#else
        void computeBlockBaseline (const float* x, int firstLag, int window, double* sums) noexcept
        {
            for (int i = 0; i < lagsPerBlock; ++i)
            {
                const auto* lagged = x + firstLag + i;
                auto sum = 0.0;

                for (int j = 0; j < window; ++j)
                {
                    const auto difference = static_cast<double> (x[j] - lagged[j]);
                    sum += difference * difference;
                }

                sums[i] = sum;
            }
        }
#endif
    }

    void computeBlock (InstructionSet instructionSet, const PaddedFrame& samples, int firstLag, int window, BlockSums& sums) noexcept
    {
        switch (instructionSet)
        {
#if OSTREL_X86
            case InstructionSet::avx512:
                computeBlockAvx512 (samples.data(), firstLag, window, sums.data());
                return;

            case InstructionSet::avx2:
                computeBlockAvx2 (samples.data(), firstLag, window, sums.data());
                return;
#else
            case InstructionSet::avx512:
            case InstructionSet::avx2:
#endif
            case InstructionSet::baseline:
                break;
        }

        computeBlockBaseline (samples.data(), firstLag, window, sums.data());
    }
}

//==============================================================================
namespace PitchDetector
{
    // The processor's features are read once by the runtime at start-up, so asking is a load
    // and a bit test: cheap enough for every frame, and it never locks.
    bool isSupported (InstructionSet instructionSet) noexcept
    {
        switch (instructionSet)
        {
            case InstructionSet::baseline:
                return true;

#if OSTREL_X86
            case InstructionSet::avx2:
                return __builtin_cpu_supports ("avx2") != 0 && __builtin_cpu_supports ("fma") != 0;

            case InstructionSet::avx512:
                return __builtin_cpu_supports ("avx512f") != 0 && __builtin_cpu_supports ("fma") != 0;
#else
            case InstructionSet::avx2:
            case InstructionSet::avx512:
                return false;
#endif
        }

        return false;
    }

    InstructionSet getWidestSupportedInstructionSet() noexcept
    {
        for (const auto instructionSet : { InstructionSet::avx512, InstructionSet::avx2 })
            if (isSupported (instructionSet))
                return instructionSet;

        return InstructionSet::baseline;
    }

    const char* getName (InstructionSet instructionSet) noexcept
    {
        switch (instructionSet)
        {
            case InstructionSet::baseline:
#if OSTREL_X86
                return "sse2";
#else
                return "scalar";
#endif
            case InstructionSet::avx2:
                return "avx2";
            case InstructionSet::avx512:
                return "avx512";
        }

        return "unknown";
    }
}
