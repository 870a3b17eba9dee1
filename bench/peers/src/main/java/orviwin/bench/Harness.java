package orviwin.bench;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * Times the ways of one row against each other in one process: after a
 * warm-up of each way, rounds in which every way runs one batch, the order
 * turning by one place each round so that each way takes every place in turn.
 * A round's figure is its batch's time over its count; a way's figure is the
 * median of its rounds, with the quartiles.
 */
final class Harness {
    /** One operation of a way; its result goes to a sink so that it cannot be dropped. */
    interface Op {
        Object run() throws Exception;
    }

    /** What a row's way gave: its median and quartiles in ns per operation. */
    static final class Figure {
        final double median;
        final double lower;
        final double upper;
        /** The median over the rounds of the first way's time over this way's: NaN for the first way. */
        final double ratio;

        Figure(double median, double lower, double upper, double ratio) {
            this.median = median;
            this.lower = lower;
            this.upper = upper;
            this.ratio = ratio;
        }
    }

    private static volatile int sink;
    private final double seconds;

    Harness(double seconds) {
        this.seconds = seconds;
    }

    private static void batch(Op op, long count) throws Exception {
        int fold = 0;
        for (long i = 0; i < count; i++) {
            Object result = op.run();
            fold += result == null ? 1 : System.identityHashCode(result);
        }
        sink += fold;
    }

    /**
     * Times the operations together; each gets about seconds / ops.length of
     * the row's time. The ratios pair the ways within each round, so that a
     * change of the machine's load between rounds falls out of them.
     */
    Figure[] time(Op[] ops) throws Exception {
        int ways = ops.length;
        // A fifth of the time warms each way up (the JIT compiles the paths)
        // and tells how long one operation takes.
        double[] estimate = new double[ways];
        long warmNanos = (long) (seconds * 0.2e9 / ways);
        for (int w = 0; w < ways; w++) {
            long count = 0;
            long start = System.nanoTime();
            long now = start;
            long step = 1;
            while (now - start < warmNanos) {
                batch(ops[w], step);
                count += step;
                step = Math.min(step * 2, 1 << 14);
                now = System.nanoTime();
            }
            estimate[w] = (double) (now - start) / count;
        }
        // The rest in rounds: at least 15, with batches of at least 1 ms where an operation is short.
        double timedNanos = seconds * 0.8e9;
        double roundNanos = 0;
        for (double each : estimate) {
            roundNanos += each;
        }
        int rounds = 31;
        double batchNanos = timedNanos / rounds / ways;
        if (batchNanos < 1e6) {
            rounds = Math.max(15, (int) (timedNanos / 1e6 / ways));
            batchNanos = timedNanos / rounds / ways;
        }
        long[] counts = new long[ways];
        for (int w = 0; w < ways; w++) {
            counts[w] = Math.max(1, (long) (batchNanos / estimate[w]));
        }
        // A slow way (a window, a shortcut) still gets its rounds, one operation each.
        if (roundNanos * rounds > timedNanos * 2) {
            rounds = Math.max(7, (int) (timedNanos * 2 / roundNanos));
        }
        double[][] perOp = new double[ways][rounds];
        for (int r = 0; r < rounds; r++) {
            for (int place = 0; place < ways; place++) {
                int w = (r + place) % ways;
                long start = System.nanoTime();
                batch(ops[w], counts[w]);
                perOp[w][r] = (double) (System.nanoTime() - start) / counts[w];
            }
        }
        Figure[] figures = new Figure[ways];
        for (int w = 0; w < ways; w++) {
            double[] sorted = perOp[w].clone();
            Arrays.sort(sorted);
            double ratio = Double.NaN;
            if (w > 0) {
                double[] ratios = new double[rounds];
                for (int r = 0; r < rounds; r++) {
                    ratios[r] = perOp[0][r] / perOp[w][r];
                }
                Arrays.sort(ratios);
                ratio = at(ratios, 0.5);
            }
            figures[w] = new Figure(at(sorted, 0.5), at(sorted, 0.25), at(sorted, 0.75), ratio);
        }
        return figures;
    }

    private static double at(double[] sorted, double quantile) {
        double position = quantile * (sorted.length - 1);
        int below = (int) Math.floor(position);
        int above = Math.min(sorted.length - 1, below + 1);
        return sorted[below] + (sorted[above] - sorted[below]) * (position - below);
    }

    static double median(List<Double> values) {
        List<Double> sorted = new ArrayList<>(values);
        sorted.sort(null);
        double[] array = new double[sorted.size()];
        for (int i = 0; i < array.length; i++) {
            array[i] = sorted.get(i);
        }
        return array.length == 0 ? Double.NaN : at(array, 0.5);
    }
}
