import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Set;
import java.util.TreeSet;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Collectors;

/**
 * Checks the Markdown documents against the code, run with the host JDK as a
 * single source file:
 *
 * <pre>
 *   java Docs.java examples OUTDIR DOC...   writes the Java examples as compilable sources
 *   java Docs.java commands REPO DOC...     checks the shell commands, paths, variables,
 *                                           links and Maven dependency shown against the checkout
 *
 * A directory among the DOCs stands for the checkout's documents: README.md,
 * CONTRIBUTING.md and docs/*.md.
 * </pre>
 *
 * A ```java block is either a whole compilation unit (it declares a top-level
 * class) or statements, which are wrapped into a main method; imports at its
 * top stay imports. It is run unless its info string says "compile-only";
 * a unit runs through its public class's main. The generated sources keep each
 * line of a block on its line of the document, so javac's line numbers are the
 * document's.
 */
public final class Docs {
    /** A fenced block: the info string's first word, the rest of it, and its lines. */
    record Block(Path doc, int fenceLine, String language, String attributes, List<String> lines) {
        String where() {
            return doc.getFileName() + " line " + fenceLine;
        }
    }

    /** Text outside fenced blocks, one paragraph at a time (lines joined), for inline code spans. */
    record Paragraph(Path doc, int line, String text) {
        /** The document's line of a character of the joined text (lines are joined with one space). */
        int lineAt(int offset) {
            int newlines = 0;
            int at = 0;
            for (String part : text.split(" \n", -1)) {
                at += part.length() + 2;
                if (at > offset) {
                    break;
                }
                newlines++;
            }
            return line + newlines;
        }
    }

    record Document(List<Block> blocks, List<Paragraph> paragraphs) {
    }

    private static final Pattern FENCE = Pattern.compile("^(\\s*)(`{3,}|~{3,})\\s*(.*)$");

    static Document parse(Path doc) throws IOException {
        List<String> lines = Files.readAllLines(doc, StandardCharsets.UTF_8);
        List<Block> blocks = new ArrayList<>();
        List<Paragraph> paragraphs = new ArrayList<>();
        StringBuilder paragraph = new StringBuilder();
        int paragraphLine = 0;
        for (int i = 0; i < lines.size(); i++) {
            String line = lines.get(i);
            Matcher open = FENCE.matcher(line);
            if (open.matches() && !(open.group(2).charAt(0) == '`' && open.group(3).contains("`"))) {
                flush(doc, paragraph, paragraphLine, paragraphs);
                String indent = open.group(1);
                String fence = open.group(2);
                String[] info = open.group(3).trim().split("\\s+", 2);
                List<String> body = new ArrayList<>();
                int start = i + 1;
                i++;
                // A fence closes with the same character, at least as many times, and nothing else.
                for (; i < lines.size(); i++) {
                    String inner = lines.get(i);
                    String stripped = inner.trim();
                    if (stripped.length() >= fence.length() && stripped.chars().allMatch(c -> c == fence.charAt(0))) {
                        break;
                    }
                    body.add(inner.startsWith(indent) ? inner.substring(indent.length()) : inner.stripLeading());
                }
                blocks.add(new Block(doc, start, info[0], info.length > 1 ? info[1] : "", body));
                continue;
            }
            if (line.isBlank()) {
                flush(doc, paragraph, paragraphLine, paragraphs);
            } else {
                if (paragraph.length() == 0) {
                    paragraphLine = i + 1;
                }
                paragraph.append(line.trim()).append(" \n");
            }
        }
        flush(doc, paragraph, paragraphLine, paragraphs);
        return new Document(blocks, paragraphs);
    }

    private static void flush(Path doc, StringBuilder paragraph, int line, List<Paragraph> paragraphs) {
        if (paragraph.length() > 0) {
            paragraphs.add(new Paragraph(doc, line, paragraph.toString()));
            paragraph.setLength(0);
        }
    }

    private static final Pattern CODE_SPAN = Pattern.compile("(`+)(.+?)\\1", Pattern.DOTALL);

    /** The inline code spans of a paragraph, each with its line: {line, text}. */
    static List<String[]> codeSpans(Paragraph paragraph) {
        List<String[]> spans = new ArrayList<>();
        Matcher m = CODE_SPAN.matcher(paragraph.text());
        while (m.find()) {
            String text = m.group(2).replace(" \n", " ").trim();
            spans.add(new String[] {String.valueOf(paragraph.lineAt(m.start())), text});
        }
        return spans;
    }

    public static void main(String[] args) throws Exception {
        if (args.length < 3) {
            usage();
        }
        List<Path> docs = new ArrayList<>();
        for (int i = 2; i < args.length; i++) {
            Path given = Paths.get(args[i]);
            if (Files.isDirectory(given)) {
                docs.addAll(documents(given));
            } else {
                docs.add(given);
            }
        }
        int problems;
        switch (args[0]) {
            case "examples" -> problems = examples(Paths.get(args[1]), docs);
            case "commands" -> problems = commands(Paths.get(args[1]), docs);
            default -> {
                usage();
                return;
            }
        }
        System.exit(problems == 0 ? 0 : 1);
    }

    /** The documents of a checkout: the README, the contributors' guide, and any under docs/. */
    static List<Path> documents(Path repo) throws IOException {
        List<Path> docs = new ArrayList<>();
        for (String name : List.of("README.md", "CONTRIBUTING.md")) {
            if (Files.isRegularFile(repo.resolve(name))) {
                docs.add(repo.resolve(name));
            }
        }
        if (Files.isDirectory(repo.resolve("docs"))) {
            try (java.util.stream.Stream<Path> files = Files.list(repo.resolve("docs"))) {
                files.filter(f -> f.toString().endsWith(".md")).sorted().forEach(docs::add);
            }
        }
        return docs;
    }

    private static void usage() {
        System.err.println("usage: java Docs.java examples OUTDIR DOC|REPO... | commands REPO DOC|REPO...");
        System.exit(2);
    }

    // ---- The Java examples ----

    private static final Pattern TOP_LEVEL_TYPE =
            Pattern.compile("^(?:(?:public|final|abstract)\\s+)*(?:class|interface|enum|record)\\s+(\\w+).*");
    private static final Pattern PUBLIC_TYPE = Pattern.compile("^public\\s+(?:(?:final|abstract)\\s+)*(?:class|interface|enum)\\s+(\\w+).*");
    private static final Pattern MAIN = Pattern.compile("public\\s+static\\s+void\\s+main\\s*\\(");

    static int examples(Path out, List<Path> docs) throws IOException {
        int problems = 0;
        List<String> cases = new ArrayList<>();
        int count = 0;
        for (Path doc : docs) {
            String stem = doc.getFileName().toString().replaceAll("\\.md$", "").toLowerCase().replaceAll("[^a-z0-9]", "_");
            for (Block block : parse(doc).blocks()) {
                if (!block.language().equals("java")) {
                    continue;
                }
                count++;
                boolean compileOnly = block.attributes().contains("compile-only");
                String pkg = "docs." + stem + "_line" + block.fenceLine();
                // Line k of the generated file (1-based) holds the document's line k.
                List<String> source = new ArrayList<>();
                for (int k = 1; k < block.fenceLine(); k++) {
                    source.add("");
                }
                String type = null;
                String publicType = null;
                for (String line : block.lines()) {
                    Matcher t = TOP_LEVEL_TYPE.matcher(line);
                    if (t.matches() && type == null) {
                        type = t.group(1);
                    }
                    Matcher p = PUBLIC_TYPE.matcher(line);
                    if (p.matches() && publicType == null) {
                        publicType = p.group(1);
                    }
                }
                String runs;
                if (type != null) {
                    String name = publicType != null ? publicType : type;
                    boolean hasMain = block.lines().stream().anyMatch(l -> MAIN.matcher(l).find());
                    source.add("package " + pkg + ";");
                    source.addAll(block.lines());
                    write(out.resolve(pkg.replace('.', '/')).resolve(name + ".java"), source);
                    if (!hasMain && !compileOnly) {
                        System.out.println("FAILED " + block.where() + ": a class without a main method that runs;"
                                + " give it one or mark the block compile-only");
                        problems++;
                        continue;
                    }
                    runs = pkg + "." + name;
                } else {
                    // Statements: the imports go to the wrapper's first line, their own lines stay blank.
                    StringBuilder head = new StringBuilder("package " + pkg + ";");
                    List<String> body = new ArrayList<>();
                    for (String line : block.lines()) {
                        if (line.startsWith("import ")) {
                            head.append(' ').append(line.trim());
                            body.add("");
                        } else {
                            body.add(line);
                        }
                    }
                    head.append(" public final class Example { public static void main(String[] args) throws Exception {");
                    source.add(head.toString());
                    source.addAll(body);
                    source.add("}}");
                    write(out.resolve(pkg.replace('.', '/')).resolve("Example.java"), source);
                    runs = pkg + ".Example";
                }
                System.out.println((compileOnly ? "compile only: " : "compile and run: ") + block.where());
                if (!compileOnly) {
                    cases.add("    @orviwin.jvmtest.Case public void " + stem + "_line" + block.fenceLine()
                            + "() throws Exception { " + runs + ".main(new String[0]); }");
                }
            }
        }
        List<String> runner = new ArrayList<>();
        runner.add("package docs;");
        runner.add("/** Each runnable example of the documents, one case each. */");
        runner.add("public final class Examples {");
        runner.addAll(cases);
        runner.add("}");
        write(out.resolve("docs/Examples.java"), runner);
        if (count == 0) {
            System.out.println("FAILED: no ```java block in " + docs);
            problems++;
        }
        Files.writeString(out.resolve("runnable.txt"), cases.size() + "\n");
        return problems;
    }

    private static void write(Path file, List<String> lines) throws IOException {
        Files.createDirectories(file.getParent());
        Files.write(file, lines, StandardCharsets.UTF_8);
    }

    // ---- The shell commands ----

    private static final Set<String> SHELLS = Set.of("sh", "bash", "shell", "console");
    private static final Pattern VARIABLE = Pattern.compile("\\bORVIWIN_[A-Z0-9_]+\\b");
    private static final Pattern ASSIGNMENT = Pattern.compile("^([A-Za-z_][A-Za-z0-9_]*)=.*");
    private static final Pattern REPO_PATH = Pattern.compile(
            "^(?:\\./)?((?:tests|cmake|bridge|registry|pipe|session|shell|java|testhost|demo|bench|docs|\\.ci)/[A-Za-z0-9_./*-]*)(?::[0-9]+)?$");

    static int commands(Path repo, List<Path> docs) throws Exception {
        Scripts scripts = new Scripts(repo);
        int problems = 0;
        int checked = 0;
        Set<String> codeText = scripts.codeMentions();
        for (Path doc : docs) {
            Document parsed = parse(doc);
            List<String[]> shown = new ArrayList<>(); // {where, text}
            for (Block block : parsed.blocks()) {
                if (!SHELLS.contains(block.language())) {
                    continue;
                }
                List<String> joined = new ArrayList<>();
                List<Integer> numbers = new ArrayList<>();
                StringBuilder pending = new StringBuilder();
                int first = -1;
                for (int k = 0; k < block.lines().size(); k++) {
                    String line = block.lines().get(k);
                    if (first < 0) {
                        first = block.fenceLine() + 1 + k;
                    }
                    if (line.endsWith("\\")) {
                        pending.append(line, 0, line.length() - 1).append(' ');
                        continue;
                    }
                    joined.add(pending + line);
                    numbers.add(first);
                    pending.setLength(0);
                    first = -1;
                }
                // Variables exported in a block go to the block's scripts.
                List<String> exported = new ArrayList<>();
                List<Command> inBlock = new ArrayList<>();
                for (int k = 0; k < joined.size(); k++) {
                    String line = joined.get(k);
                    for (Command command : Command.parse(line)) {
                        if (command.word0().equals("export")) {
                            for (String word : command.words().subList(1, command.words().size())) {
                                Matcher a = ASSIGNMENT.matcher(word);
                                if (a.matches()) {
                                    exported.add(a.group(1));
                                } else if (word.matches("[A-Za-z_][A-Za-z0-9_]*")) {
                                    exported.add(word);
                                }
                            }
                        }
                        inBlock.add(command);
                    }
                    shown.add(new String[] {block.doc().getFileName() + " line " + numbers.get(k), line});
                }
                for (String variable : exported) {
                    boolean taken = false;
                    for (Command command : inBlock) {
                        String script = command.script();
                        if (script != null && Files.isRegularFile(repo.resolve(script)) && scripts.reads(script, variable)) {
                            taken = true;
                        }
                    }
                    if (!taken) {
                        System.out.println("FAILED " + block.where() + ": no script of this block reads " + variable);
                        problems++;
                    }
                }
            }
            problems += links(doc, parsed);
            for (Block block : parsed.blocks()) {
                if (block.language().equals("xml") && String.join("\n", block.lines()).contains("<dependency>")) {
                    problems += dependency(repo, block);
                }
            }
            for (Paragraph paragraph : parsed.paragraphs()) {
                for (String[] span : codeSpans(paragraph)) {
                    shown.add(new String[] {doc.getFileName() + " line " + span[0], span[1]});
                }
            }
            for (String[] item : shown) {
                String where = item[0];
                for (Command command : Command.parse(item[1])) {
                    for (String word : command.words()) {
                        if (word.contains("...") || word.contains("*") || word.contains("<")) {
                            continue; // a placeholder, not a name
                        }
                        Matcher named = Pattern.compile("scripts/[A-Za-z0-9_.-]+(?:/[A-Za-z0-9_.-]+)*").matcher(word);
                        while (named.find()) {
                            if (!Files.exists(repo.resolve(named.group()))) {
                                System.out.println("FAILED " + where + ": " + named.group() + " does not exist");
                                problems++;
                            }
                        }
                        Matcher path = REPO_PATH.matcher(word);
                        if (path.matches() && !Files.exists(repo.resolve(path.group(1)))) {
                            System.out.println("FAILED " + where + ": " + path.group(1) + " does not exist");
                            problems++;
                        }
                    }
                    String script = command.script();
                    if (script == null || !Files.isRegularFile(repo.resolve(script))) {
                        continue;
                    }
                    checked++;
                    for (String variable : command.assignments()) {
                        if (!scripts.reads(script, variable)) {
                            System.out.println("FAILED " + where + ": " + script + " does not read " + variable);
                            problems++;
                        }
                    }
                    List<String> arguments = command.arguments();
                    for (String argument : arguments) {
                        String problem = scripts.refuses(script, argument);
                        if (problem != null) {
                            System.out.println("FAILED " + where + ": " + script + " " + String.join(" ", arguments)
                                    + ": " + problem);
                            problems++;
                        }
                    }
                }
                Matcher v = VARIABLE.matcher(item[1]);
                while (v.find()) {
                    if (!codeText.contains(v.group())) {
                        System.out.println("FAILED " + where + ": " + v.group() + " is read nowhere in the code");
                        problems++;
                    }
                }
            }
        }
        System.out.println(checked + " script commands checked in " + docs.stream().map(d -> d.getFileName().toString())
                .collect(Collectors.joining(", ")));
        if (checked == 0) {
            System.out.println("FAILED: no scripts/ command found");
            problems++;
        }
        return problems;
    }

    private static final Pattern LINK = Pattern.compile("\\]\\(([^)\\s]+)\\)");

    /** The anchors of a document's headings, made as the usual Markdown renderers make them. */
    static Set<String> anchors(Path doc) throws IOException {
        Set<String> anchors = new TreeSet<>();
        boolean fenced = false;
        for (String line : Files.readAllLines(doc, StandardCharsets.UTF_8)) {
            if (line.trim().startsWith("```")) {
                fenced = !fenced;
            }
            if (!fenced && line.startsWith("#")) {
                String title = line.replaceFirst("^#+\\s*", "").trim().toLowerCase();
                anchors.add(title.replaceAll("[^\\p{L}\\p{N} _-]", "").replace(' ', '-'));
            }
        }
        return anchors;
    }

    /** Every relative link names a file of the checkout, and an anchor one of its headings. */
    static int links(Path doc, Document parsed) throws IOException {
        int problems = 0;
        for (Paragraph paragraph : parsed.paragraphs()) {
            Matcher m = LINK.matcher(paragraph.text());
            while (m.find()) {
                String target = m.group(1);
                if (target.matches("^[a-z]+:.*")) {
                    continue; // a URL
                }
                String file = target.contains("#") ? target.substring(0, target.indexOf('#')) : target;
                String anchor = target.contains("#") ? target.substring(target.indexOf('#') + 1) : null;
                Path linked = file.isEmpty() ? doc : doc.toAbsolutePath().getParent().resolve(file).normalize();
                String where = doc.getFileName() + " line " + paragraph.lineAt(m.start());
                if (!Files.exists(linked)) {
                    System.out.println("FAILED " + where + ": the link " + target + " names no file");
                    problems++;
                } else if (anchor != null && !anchors(linked).contains(anchor)) {
                    System.out.println("FAILED " + where + ": the link " + target + " names no heading of "
                            + linked.getFileName());
                    problems++;
                }
            }
        }
        return problems;
    }

    private static String element(String xml, String name) {
        Matcher m = Pattern.compile("<" + name + ">\\s*([^<]*?)\\s*</" + name + ">").matcher(xml);
        return m.find() ? m.group(1) : null;
    }

    /** A Maven dependency shown must name the project that the build put into dist/maven. */
    static int dependency(Path repo, Block block) throws IOException {
        String shown = String.join("\n", block.lines());
        List<Path> poms = new ArrayList<>();
        Path maven = repo.resolve("dist/maven");
        if (Files.isDirectory(maven)) {
            try (java.util.stream.Stream<Path> files = Files.walk(maven)) {
                files.filter(f -> f.toString().endsWith(".pom")).forEach(poms::add);
            }
        }
        Path noRelease = repo.resolve("build/release.notrun");
        if (poms.isEmpty() && Files.isRegularFile(noRelease)) {
            // The POM is the release's, which a build of some architectures alone does not make.
            System.out.println("Not run: " + block.where() + " against the built POM: "
                    + Files.readString(noRelease, StandardCharsets.UTF_8).strip());
            return 0;
        }
        if (poms.size() != 1) {
            System.out.println("FAILED " + block.where() + ": not one POM under " + maven + " (" + poms.size()
                    + "): build the Maven repository first");
            return 1;
        }
        String pom = Files.readString(poms.get(0), StandardCharsets.UTF_8).replaceAll("(?s)<parent>.*?</parent>", "");
        int problems = 0;
        for (String name : List.of("groupId", "artifactId", "version")) {
            String want = element(pom, name);
            String got = element(shown, name);
            if (want == null || !want.equals(got)) {
                System.out.println("FAILED " + block.where() + ": the dependency's " + name + " is " + got
                        + ", the built POM's " + want);
                problems++;
            }
        }
        return problems;
    }

    /** One simple command of a shell line: its assignments, its words, up to a pipe, list operator or comment. */
    record Command(List<String> assignmentWords, List<String> words) {
        String word0() {
            return words.isEmpty() ? "" : words.get(0);
        }

        List<String> assignments() {
            return assignmentWords.stream().map(w -> w.substring(0, w.indexOf('='))).collect(Collectors.toList());
        }

        /** The repository script this command runs (directly, or with bash or sh), or null. */
        String script() {
            int i = 0;
            if (i < words.size() && (words.get(i).equals("bash") || words.get(i).equals("sh"))) {
                i++;
            }
            if (i < words.size() && words.get(i).matches("(\\./)?scripts/[A-Za-z0-9_.-]+(?:/[A-Za-z0-9_.-]+)*")) {
                return words.get(i).replaceFirst("^\\./", "");
            }
            return null;
        }

        List<String> arguments() {
            int at = words.indexOf(script()) >= 0 ? words.indexOf(script()) : words.indexOf("./" + script());
            return words.subList(at + 1, words.size());
        }

        static List<Command> parse(String line) {
            List<Command> commands = new ArrayList<>();
            List<String> words = new ArrayList<>();
            List<String> assignments = new ArrayList<>();
            StringBuilder word = new StringBuilder();
            boolean inWord = false;
            boolean skipNext = false;
            int n = line.length();
            for (int i = 0; i <= n; i++) {
                char c = i < n ? line.charAt(i) : '\n';
                if (c == '\'' || c == '"') {
                    int end = line.indexOf(c, i + 1);
                    if (end < 0) {
                        end = n;
                    }
                    word.append(line, i + 1, end);
                    inWord = true;
                    i = end;
                    continue;
                }
                boolean separator = c == ' ' || c == '\t' || c == '\n' || c == ';' || c == '|' || c == '&'
                        || c == '<' || c == '>' || (c == '#' && !inWord);
                if (!separator) {
                    word.append(c);
                    inWord = true;
                    continue;
                }
                if (inWord) {
                    String w = word.toString();
                    if (skipNext) {
                        skipNext = false;
                    } else if (words.isEmpty() && ASSIGNMENT.matcher(w).matches()) {
                        assignments.add(w);
                    } else {
                        words.add(w);
                    }
                    word.setLength(0);
                    inWord = false;
                }
                if (c == '<' || c == '>') {
                    skipNext = true; // the redirection's file
                }
                if (c == ';' || c == '|' || c == '&' || c == '#' || c == '\n') {
                    if (!words.isEmpty() || !assignments.isEmpty()) {
                        commands.add(new Command(new ArrayList<>(assignments), new ArrayList<>(words)));
                    }
                    words.clear();
                    assignments.clear();
                    skipNext = false;
                    if (c == '#') {
                        break;
                    }
                }
            }
            return commands;
        }
    }

    /** What the repository's scripts accept, read from the scripts themselves. */
    static final class Scripts {
        private final Path repo;

        private List<Path> files;
        private final java.util.Map<String, List<Path>> closures = new java.util.HashMap<>();

        Scripts(Path repo) {
            this.repo = repo;
        }

        /** The repository's own files: not git's, nor the build's output. */
        private List<Path> files() throws IOException {
            if (files == null) {
                List<Path> found = new ArrayList<>();
                Files.walkFileTree(repo, new java.nio.file.SimpleFileVisitor<Path>() {
                    @Override
                    public java.nio.file.FileVisitResult preVisitDirectory(Path dir, java.nio.file.attribute.BasicFileAttributes a) {
                        String relative = repo.relativize(dir).toString();
                        return relative.equals(".git") || relative.equals("build") || relative.equals("dist")
                                ? java.nio.file.FileVisitResult.SKIP_SUBTREE : java.nio.file.FileVisitResult.CONTINUE;
                    }

                    @Override
                    public java.nio.file.FileVisitResult visitFile(Path file, java.nio.file.attribute.BasicFileAttributes a) {
                        found.add(file);
                        return java.nio.file.FileVisitResult.CONTINUE;
                    }
                });
                files = found;
            }
            return files;
        }

        private String text(Path file) {
            try {
                return Files.readString(file, StandardCharsets.UTF_8);
            } catch (IOException e) {
                return "";
            }
        }

        /** Every ORVIWIN_ name mentioned in a file that is not a Markdown document. */
        Set<String> codeMentions() throws IOException {
            Set<String> names = new TreeSet<>();
            for (Path file : files()) {
                if (file.toString().endsWith(".md")) {
                    continue;
                }
                Matcher m = VARIABLE.matcher(text(file));
                while (m.find()) {
                    names.add(m.group());
                }
            }
            return names;
        }

        /**
         * The files whose text counts as the script's: the script, the repository
         * scripts it sources or runs (in turn), and, once one of them runs cmake or
         * ctest, the build's files and the tests that CTest runs.
         */
        List<Path> closure(String script) throws IOException {
            if (closures.containsKey(script)) {
                return closures.get(script);
            }
            Set<Path> seen = new LinkedHashSet<>();
            List<Path> todo = new ArrayList<>(List.of(repo.resolve(script)));
            boolean build = false;
            boolean tests = false;
            Pattern named = Pattern.compile("scripts/([A-Za-z0-9_.-]+(?:/[A-Za-z0-9_.-]+)*)");
            while (!todo.isEmpty()) {
                Path file = todo.remove(todo.size() - 1).normalize();
                if (!seen.add(file) || !Files.isRegularFile(file)) {
                    continue;
                }
                String text = code(text(file));
                Matcher m = named.matcher(text);
                while (m.find()) {
                    todo.add(repo.resolve("scripts").resolve(m.group(1)));
                }
                // Sourced by a path relative to the script's own directory.
                Matcher local = Pattern.compile("(?:source|\\.)\\s+\"?\\$\\(dirname[^)]*\\)\"?/([A-Za-z0-9_.-]+)").matcher(text);
                while (local.find()) {
                    todo.add(file.getParent().resolve(local.group(1)));
                }
                build |= Pattern.compile("(?m)^\\s*[^#]*\\bcmake\\s+--(?:preset|build)").matcher(text).find();
                tests |= Pattern.compile("(?m)^\\s*[^#]*\\bctest\\b").matcher(text).find();
            }
            List<Path> files = new ArrayList<>(seen);
            if (build || tests) {
                for (Path file : files()) {
                    String relative = repo.relativize(file).toString();
                    boolean buildFile = relative.equals("CMakePresets.json") || relative.startsWith("cmake/")
                            || relative.endsWith("CMakeLists.txt");
                    boolean testFile = relative.startsWith("tests/") && !relative.endsWith(".md");
                    if ((build && buildFile) || (tests && testFile)) {
                        files.add(file);
                    }
                }
            }
            closures.put(script, files);
            return files;
        }

        boolean reads(String script, String variable) throws IOException {
            Pattern word = Pattern.compile("(?<![A-Za-z0-9_])" + Pattern.quote(variable) + "(?![A-Za-z0-9_])");
            for (Path file : closure(script)) {
                if (word.matcher(text(file)).find()) {
                    return true;
                }
            }
            return false;
        }

        /** The script's text without comment lines and without the bodies of its functions. */
        private static String topLevel(String text) {
            StringBuilder out = new StringBuilder();
            boolean inFunction = false;
            for (String line : text.split("\n", -1)) {
                if (!inFunction && line.matches("^[A-Za-z_][A-Za-z0-9_]*\\(\\)\\s*\\{\\s*$")) {
                    inFunction = true;
                    continue;
                }
                if (inFunction) {
                    if (line.equals("}")) {
                        inFunction = false;
                    }
                    continue;
                }
                out.append(line).append('\n');
            }
            return code(out.toString());
        }

        private static String code(String text) {
            return text.lines().filter(l -> !l.trim().startsWith("#")).collect(Collectors.joining("\n"));
        }

        /** Why the script would not take this argument, or null when it would. */
        String refuses(String script, String argument) throws Exception {
            String text = text(repo.resolve(script));
            String top = topLevel(text);
            boolean readsArguments = Pattern.compile("\\$[1-9@*#]|\\$\\{[1-9@*]").matcher(top).find();
            if (!readsArguments) {
                return "it takes no arguments";
            }
            if (!argument.startsWith("-") || argument.equals("-")) {
                return null;
            }
            Set<String> options = options(text, top);
            String option = argument.startsWith("--") ? argument.replaceFirst("=.*", "") : argument;
            if (options.contains(option)) {
                return null;
            }
            // A short option with its value attached: -j1.
            if (!argument.startsWith("--") && argument.length() > 2 && options.contains(argument.substring(0, 2))) {
                return null;
            }
            return option + " is not an option of it" + (options.isEmpty() || options.size() > 12 ? "" : " (it takes " + options + ")");
        }

        /**
         * The options a script takes: those its case patterns, getopts string and
         * usage lines name, and, where it hands all its arguments to a program,
         * the options that program's --help lists.
         */
        Set<String> options(String text, String top) throws Exception {
            Set<String> options = new TreeSet<>();
            Pattern optionWord = Pattern.compile("(?<![A-Za-z0-9_-])(--?[A-Za-z0-9][A-Za-z0-9-]*)");
            for (String line : top.split("\n")) {
                if (line.matches("^\\s*(?:--?[A-Za-z0-9][A-Za-z0-9-]*\\s*\\|?\\s*)+\\)\\s.*|^\\s*(?:--?[A-Za-z0-9][A-Za-z0-9-]*\\s*\\|?\\s*)+\\)$")) {
                    Matcher m = optionWord.matcher(line.substring(0, line.indexOf(')')));
                    while (m.find()) {
                        options.add(m.group(1));
                    }
                }
                Matcher g = Pattern.compile("getopts\\s+[\"']?:?([A-Za-z0-9:]+)").matcher(line);
                if (g.find()) {
                    for (char c : g.group(1).toCharArray()) {
                        if (c != ':') {
                            options.add("-" + c);
                        }
                    }
                }
                Matcher forward = Pattern.compile("^\\s*([A-Za-z0-9_.-]+)\\s[^\\n]*\"\\$@\"").matcher(line);
                if (forward.find() && !Set.of("for", "set", "exec", "local", "printf", "echo").contains(forward.group(1))) {
                    options.addAll(helpOptions(forward.group(1)));
                }
            }
            for (String line : text.split("\n")) {
                if (line.toLowerCase().contains("usage:")) {
                    Matcher m = optionWord.matcher(line.substring(line.toLowerCase().indexOf("usage:")));
                    while (m.find()) {
                        options.add(m.group(1));
                    }
                }
            }
            return options;
        }

        private static final java.util.Map<String, Set<String>> HELP = new java.util.HashMap<>();

        private static Set<String> helpOptions(String program) throws Exception {
            if (HELP.containsKey(program)) {
                return HELP.get(program);
            }
            Set<String> options = new TreeSet<>();
            HELP.put(program, options);
            Process process;
            try {
                process = new ProcessBuilder(program, "--help").redirectErrorStream(true).start();
            } catch (IOException e) {
                return options;
            }
            String help;
            try (InputStream in = process.getInputStream()) {
                help = new String(in.readAllBytes(), StandardCharsets.UTF_8);
            }
            process.waitFor();
            Pattern optionWord = Pattern.compile("(?<![A-Za-z0-9_-])(--?[A-Za-z0-9][A-Za-z0-9-]*)");
            for (String line : help.split("\n")) {
                if (line.matches("^\\s+-.*")) {
                    String head = line.trim().split("\\s{2,}|\\s=\\s", 2)[0];
                    Matcher m = optionWord.matcher(head);
                    while (m.find()) {
                        options.add(m.group(1));
                    }
                }
            }
            return options;
        }
    }
}
