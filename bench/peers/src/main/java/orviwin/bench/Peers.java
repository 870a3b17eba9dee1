package orviwin.bench;

import com.orvi.nalt.pemra.common.win32.Registry;
import com.sun.jna.platform.win32.Advapi32Util;
import com.sun.jna.platform.win32.WinReg;
import java.io.File;
import java.io.IOException;
import java.io.PrintWriter;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Objects;

/**
 * The same operations through orviwin, JNA, the JDK and its FFM API, side by side.
 *
 * <pre>
 * run BUILD OUT SECONDS WORK VARIABLE   times every row of Rows, appends one line per row and way to OUT
 * first WAY                             makes the first call of WAY and prints the JVM's uptime at its answer
 * report JSON FILE...                   reads the lines of the files, prints the table, writes JSON
 * </pre>
 *
 * A line is row, way, build, unit (ns or bytes), value ("-" for a way that
 * cannot), lower and upper quartile, note and, for a timed row, orviwin's
 * time over this way's paired round by round (NaN for orviwin itself),
 * separated by tabs. Several lines of one row, way and build are samples (the
 * starts of a first-use row): the report gives their median and quartiles,
 * and the ratio of the medians.
 */
public final class Peers {
    // The columns of the table, in order.
    private static final String[] WAYS = {Rows.ORVIWIN, Rows.JNA, Rows.JNA_RAW, Rows.JDK, Rows.FFM};

    private Peers() {
    }

    public static void main(String[] args) throws Exception {
        java.security.Security.insertProviderAt(new TempNames(), 1);
        switch (args.length == 0 ? "" : args[0]) {
            case "run":
                run(args[1], new File(args[2]), Double.parseDouble(args[3]), new File(args[4]), args[5]);
                break;
            case "first":
                first(args[1]);
                break;
            case "report":
                List<File> files = new ArrayList<>();
                for (int i = 2; i < args.length; i++) {
                    files.add(new File(args[i]));
                }
                report(new File(args[1]), files);
                break;
            default:
                System.err.println("usage: run BUILD OUT SECONDS WORK VARIABLE | first WAY | report JSON FILE...");
                System.exit(2);
        }
    }

    private static String clean(String text) {
        return text.replace('\t', ' ').replace('\n', ' ');
    }

    private static void run(String build, File out, double seconds, File work, String variable) throws Exception {
        Harness harness = new Harness(seconds);
        Rows table = new Rows(work, variable);
        try (PrintWriter lines = new PrintWriter(Files.newBufferedWriter(out.toPath(), StandardCharsets.UTF_8,
                java.nio.file.StandardOpenOption.CREATE, java.nio.file.StandardOpenOption.APPEND))) {
            try {
                for (Rows.Row row : table.build()) {
                    if (!wanted(row.family)) {
                        continue;
                    }
                    List<Rows.Way> timed = new ArrayList<>();
                    StringBuilder answers = new StringBuilder();
                    for (Rows.Way way : row.ways) {
                        if (way.op == null) {
                            lines.printf("%s\t%s\t%s\tns\t-\t-\t-\t%s%n", row.name, way.name, build, clean(way.note));
                            continue;
                        }
                        // Each way must give the row's answer before it is timed.
                        Object[] answer = new Object[1];
                        String wrong = check(row, way, answer);
                        answers.append(String.format("  %s: %s", way.name, answer[0]));
                        if (wrong != null) {
                            System.out.printf("%s, %s: %s%n", row.name, way.name, wrong);
                            lines.printf("%s\t%s\t%s\tns\t-\t-\t-\tfailed: %s%n", row.name, way.name, build, clean(wrong));
                            continue;
                        }
                        timed.add(way);
                    }
                    if (timed.isEmpty()) {
                        continue;
                    }
                    Harness.Op[] ops = new Harness.Op[timed.size()];
                    for (int i = 0; i < ops.length; i++) {
                        ops[i] = timed.get(i).op;
                    }
                    Harness.Figure[] figures = harness.time(ops);
                    // The ratios are against the first way timed: orviwin's, unless it failed its check.
                    boolean pairedWithOrviwin = !timed.isEmpty() && timed.get(0).name.equals(Rows.ORVIWIN);
                    StringBuilder progress = new StringBuilder(String.format("%-44s", row.name + " (" + build + ")"));
                    for (int i = 0; i < ops.length; i++) {
                        Rows.Way way = timed.get(i);
                        lines.printf(Locale.ROOT, "%s\t%s\t%s\tns\t%.1f\t%.1f\t%.1f\t%s\t%.4f%n", row.name, way.name,
                                build, figures[i].median, figures[i].lower, figures[i].upper, clean(way.note),
                                pairedWithOrviwin ? figures[i].ratio : Double.NaN);
                        progress.append(String.format(Locale.ROOT, "  %s %s", way.name, human(figures[i].median)));
                    }
                    lines.flush();
                    System.out.println(progress);
                    System.out.println("    answers" + answers);
                }
            } finally {
                table.close();
            }
        }
    }

    // ORVIWIN_BENCH_ONLY, as the native benchmark reads it: the families it names, or all when it names none.
    private static boolean wanted(String family) {
        String only = System.getenv("ORVIWIN_BENCH_ONLY");
        if (only == null) {
            return true;
        }
        List<String> words = java.util.Arrays.asList(only.trim().split("\\s+"));
        boolean anyNamed = false;
        for (String each : new String[] {"load", "registry", "session", "pipe", "shell"}) {
            anyNamed |= words.contains(each);
        }
        return !anyNamed || words.contains(family);
    }

    private static String check(Rows.Row row, Rows.Way way, Object[] answer) {
        try {
            Object got = way.op.run();
            answer[0] = got;
            if (row.expected != null && !Objects.equals(normal(got), normal(row.expected))) {
                return "answered " + got + ", not " + row.expected;
            }
            return null;
        } catch (Exception e) {
            return e.toString();
        }
    }

    // Integer from one way and Long from another are the same answer.
    private static Object normal(Object value) {
        return value instanceof Number ? (Object) ((Number) value).longValue() : value;
    }

    private static void first(String way) {
        Object answer;
        switch (way) {
            case Rows.ORVIWIN:
                answer = Registry.keyExists(Registry.HKEY_CURRENT_USER, "Software");
                break;
            case Rows.JNA:
                answer = Advapi32Util.registryKeyExists(WinReg.HKEY_CURRENT_USER, "Software");
                break;
            default:
                throw new IllegalArgumentException(way);
        }
        long answered = System.currentTimeMillis();
        long uptime = answered - ManagementFactory.getRuntimeMXBean().getStartTime();
        System.out.println(Boolean.TRUE.equals(answer) ? "first-use " + uptime * 1000000L : "first-use failed");
    }

    /** The figures of one row, way and build. */
    private static final class Cell {
        final List<Double> samples = new ArrayList<>();
        String unit = "ns";
        double lower = Double.NaN;
        double upper = Double.NaN;
        String note = "";
        boolean timed;
        double pairedRatio = Double.NaN;
    }

    private static void report(File json, List<File> files) throws IOException {
        // row -> build -> way -> cell, in the order first seen
        Map<String, Map<String, Map<String, Cell>>> table = new LinkedHashMap<>();
        for (File file : files) {
            for (String line : Files.readAllLines(file.toPath(), StandardCharsets.UTF_8)) {
                String[] f = line.split("\t", -1);
                if (f.length < 8) {
                    continue;
                }
                Cell cell = table.computeIfAbsent(f[0], k -> new LinkedHashMap<>())
                        .computeIfAbsent(f[2], k -> new LinkedHashMap<>())
                        .computeIfAbsent(f[1], k -> new Cell());
                cell.unit = f[3];
                if (!f[7].isEmpty()) {
                    cell.note = f[7];
                }
                if (!f[4].equals("-")) {
                    cell.samples.add(Double.parseDouble(f[4]));
                    cell.timed = true;
                    if (!f[5].equals("-")) {
                        cell.lower = Double.parseDouble(f[5]);
                        cell.upper = Double.parseDouble(f[6]);
                    }
                    if (f.length > 8 && !f[8].isEmpty()) {
                        cell.pairedRatio = Double.parseDouble(f[8]);
                    }
                }
            }
        }
        List<String> notes = new ArrayList<>();
        StringBuilder out = new StringBuilder();
        out.append(String.format("%-44s %-8s", "row", "build"));
        for (String way : WAYS) {
            out.append(String.format(" %13s", way));
        }
        for (String way : WAYS) {
            if (!way.equals(Rows.ORVIWIN)) {
                out.append(String.format(" %11s", "o/" + way));
            }
        }
        out.append('\n');
        StringBuilder entries = new StringBuilder();
        List<String> slower = new ArrayList<>();
        for (Map.Entry<String, Map<String, Map<String, Cell>>> row : table.entrySet()) {
            for (Map.Entry<String, Map<String, Cell>> build : row.getValue().entrySet()) {
                Map<String, Cell> ways = build.getValue();
                out.append(String.format("%-44s %-8s", row.getKey(), build.getKey()));
                Double ours = value(ways.get(Rows.ORVIWIN));
                for (String way : WAYS) {
                    Cell cell = ways.get(way);
                    String mark = "";
                    if (cell != null && !cell.note.isEmpty()) {
                        int index = notes.indexOf(cell.note);
                        if (index < 0) {
                            notes.add(cell.note);
                            index = notes.size() - 1;
                        }
                        mark = "[" + (index + 1) + "]";
                    }
                    String shown = cell == null ? "" : cell.timed ? shown(cell) : "-";
                    out.append(String.format(" %13s", shown + mark));
                }
                for (String way : WAYS) {
                    if (way.equals(Rows.ORVIWIN)) {
                        continue;
                    }
                    Double theirs = value(ways.get(way));
                    String ratio = "";
                    double r = ratio(ours, ways.get(way));
                    if (!Double.isNaN(r)) {
                        ratio = String.format(Locale.ROOT, "%.2f", r);
                        if (r > 1) {
                            ratio = "*" + ratio;
                            slower.add(row.getKey() + " (" + build.getKey() + ") against " + way);
                        }
                    } else if (ours != null && theirs != null) {
                        ratio = "-";
                    }
                    out.append(String.format(" %11s", ratio));
                }
                out.append('\n');
                // The ways in the table's order, then any other.
                List<String> order = new ArrayList<>(java.util.Arrays.asList(WAYS));
                for (String way : ways.keySet()) {
                    if (!order.contains(way)) {
                        order.add(way);
                    }
                }
                for (String way : order) {
                    if (ways.containsKey(way)) {
                        entries.append(entries.length() == 0 ? "\n" : ",\n").append(json(row.getKey(), build.getKey(),
                                way, ways.get(way), ours));
                    }
                }
            }
        }
        out.append("(per operation, the median of rounds in which the ways alternate; o/WAY: orviwin's time over"
                + " WAY's, the median of the rounds' ratios, or of the starts' medians; * where orviwin is above it)\n");
        for (int i = 0; i < notes.size(); i++) {
            out.append(String.format("[%d] %s%n", i + 1, notes.get(i)));
        }
        out.append(slower.isEmpty() ? "orviwin is at or below every other way on every shared row.\n"
                : "orviwin is above another way on: " + String.join("; ", slower) + "\n");
        System.out.print(out);
        Files.write(json.toPath(), ("[" + entries + "\n]\n").getBytes(StandardCharsets.UTF_8));
    }

    // orviwin's figure over the cell's: paired round by round where the row was timed so.
    private static double ratio(Double ours, Cell theirs) {
        Double value = value(theirs);
        if (ours == null || value == null || value <= 0) {
            return Double.NaN;
        }
        return Double.isNaN(theirs.pairedRatio) ? ours / value : theirs.pairedRatio;
    }

    private static Double value(Cell cell) {
        if (cell == null || !cell.timed) {
            return null;
        }
        return Harness.median(cell.samples);
    }

    private static String shown(Cell cell) {
        double v = Harness.median(cell.samples);
        return cell.unit.equals("bytes") ? bytes(v) : human(v);
    }

    static String human(double nanos) {
        if (nanos < 10_000) {
            return String.format(Locale.ROOT, "%.0f ns", nanos);
        }
        if (nanos < 10_000_000) {
            return String.format(Locale.ROOT, "%.1f us", nanos / 1e3);
        }
        return String.format(Locale.ROOT, "%.0f ms", nanos / 1e6);
    }

    private static String bytes(double bytes) {
        return bytes == 0 ? "0 B" : String.format(Locale.ROOT, "%.0f KiB", bytes / 1024);
    }

    private static String quote(String text) {
        StringBuilder q = new StringBuilder("\"");
        for (char c : text.toCharArray()) {
            if (c == '"' || c == '\\') {
                q.append('\\').append(c);
            } else if (c < 0x20) {
                q.append(String.format("\\u%04x", (int) c));
            } else {
                q.append(c);
            }
        }
        return q.append('"').toString();
    }

    private static String number(double value) {
        return Double.isNaN(value) ? "null" : String.format(Locale.ROOT, "%.1f", value);
    }

    private static String json(String row, String build, String way, Cell cell, Double ours) {
        StringBuilder entry = new StringBuilder("  {\"row\": ").append(quote(row)).append(", \"way\": ")
                .append(quote(way)).append(", \"build\": ").append(quote(build));
        Double value = value(cell);
        boolean bytes = cell.unit.equals("bytes");
        entry.append(", \"ns_per_op\": ").append(value == null || bytes ? "null" : number(value));
        if (bytes) {
            entry.append(", \"bytes\": ").append(value == null ? "null" : String.format(Locale.ROOT, "%.0f", value));
        }
        if (value != null && !bytes) {
            double lower = cell.samples.size() > 1 ? quartile(cell.samples, 0.25) : cell.lower;
            double upper = cell.samples.size() > 1 ? quartile(cell.samples, 0.75) : cell.upper;
            entry.append(", \"q1\": ").append(number(lower)).append(", \"q3\": ").append(number(upper));
            if (cell.samples.size() > 1) {
                entry.append(", \"samples\": ").append(cell.samples.size());
            }
        }
        double ratio = ratio(ours, cell);
        if (!Double.isNaN(ratio) && !way.equals(Rows.ORVIWIN)) {
            entry.append(", \"orviwin_ratio\": ").append(String.format(Locale.ROOT, "%.3f", ratio));
        }
        if (!cell.note.isEmpty()) {
            entry.append(cell.timed ? ", \"note\": " : ", \"cannot\": ").append(quote(cell.note));
        }
        return entry.append('}').toString();
    }

    private static double quartile(List<Double> samples, double quantile) {
        List<Double> sorted = new ArrayList<>(samples);
        sorted.sort(null);
        double position = quantile * (sorted.size() - 1);
        int below = (int) Math.floor(position);
        int above = Math.min(sorted.size() - 1, below + 1);
        return sorted.get(below) + (sorted.get(above) - sorted.get(below)) * (position - below);
    }
}
