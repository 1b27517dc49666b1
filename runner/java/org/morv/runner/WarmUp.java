package org.morv.runner;

import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.DataInputStream;
import java.io.DataOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.net.StandardProtocolFamily;
import java.net.UnixDomainSocketAddress;
import java.nio.channels.ServerSocketChannel;
import java.nio.channels.SocketChannel;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ScheduledThreadPoolExecutor;
import java.util.concurrent.locks.ReentrantReadWriteLock;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import org.morv.batch.Batch;
import org.morv.batch.BatchId;
import org.morv.batch.BatchJournal;
import org.morv.batch.BatchResults;
import org.morv.batch.BatchTable;
import org.morv.embedding.EmbeddedParameter;
import org.morv.embedding.EmbeddedParameterList;
import org.morv.embedding.Names;
import org.morv.embedding.NativeLibraries;
import org.morv.embedding.Result;
import org.morv.embedding.RunRecord;
import org.morv.embedding.SharedObject;
import org.morv.embedding.Task;
import org.morv.embedding.TypedText;
import org.morv.files.Console;
import org.morv.files.ResultsFile;
import org.morv.files.UsageException;
import org.morv.files.Utf8;
import org.morv.files.ValuesFile;
import org.morv.glue.ElfFile;
import org.morv.glue.TaskGlue;
import org.morv.glue.TaskStoppedException;
import org.morv.host.ArrayParameterValue;
import org.morv.pool.PoolLink;
import org.morv.pool.PoolWorker;

/**
 * What a run does in Java, done once without a task, so that the JVM can
 * put the classes it loads into the runner's class-data-sharing archive
 * (-XX:ArchiveClassesAtExit) at build and install time. Every later run
 * then maps them instead of loading and verifying them.
 */
final class WarmUp {
  /** The runner's first argument that asks for this instead of a run. */
  static final String FLAG = "--warm-up-class-archive";

  private WarmUp() {}

  // What a batch's coordinator and its workers do besides a run: the
  // pool's messages, its socket, its workers' processes, the task's hash,
  // the journal and the table of results.
  private static void batchAndPool(Path folder, Map<String, Object> values)
      throws IOException, InterruptedException, ReflectiveOperationException {
    PoolWorker.hash(folder.resolve("table.csv"));
    ByteArrayOutputStream bytes = new ByteArrayOutputStream();
    DataOutputStream out = new DataOutputStream(bytes);
    PoolLink.writeCall(out, new PoolLink.Call(1, "b", "e", values));
    RunRecord record = new RunRecord(List.of(new RunRecord.Stored("N", "1", false, 0)),
        List.of(), List.of("X"), List.of("N"));
    PoolLink.writeReply(out, new PoolLink.Reply(1, Result.Outcome.OK, 0, 0, null,
        Map.of("N", 1), record, List.of(new Result.Report("R", 1, "r", true)),
        List.of(new Result.Refusal("N", "r")), false));
    DataInputStream in = new DataInputStream(new ByteArrayInputStream(bytes.toByteArray()));
    PoolLink.readCall(in);
    PoolLink.readReply(in);
    UnixDomainSocketAddress address = UnixDomainSocketAddress.of(folder.resolve("s"));
    try (ServerSocketChannel server = ServerSocketChannel.open(StandardProtocolFamily.UNIX);
        SocketChannel client = SocketChannel.open(StandardProtocolFamily.UNIX)) {
      server.bind(address);
      client.connect(address);
      try (SocketChannel accepted = server.accept()) {
        PoolLink.output(client).write(new byte[] {1});
        PoolLink.input(accepted).read(new byte[1], 0, 1);
      }
    }
    try {
      Process process = new ProcessBuilder("true").redirectErrorStream(true).start();
      process.onExit().join();
      process.waitFor();
    } catch (IOException e) {
      // No process to start here: the classes load at a batch's start instead.
    }
    try (BatchJournal journal = BatchJournal.create(folder.resolve("journal"),
        new BatchId.Identity("id", "task", "ENTRY", "table", "common"), 1, 1, 1, null)) {
      journal.append(1, "0", List.of(new RunRecord.Stored("N", "1", false, 0)));
    }
    BatchResults results = new BatchResults(OutputStream.nullOutputStream(), null);
    results.noteStored(List.of("N"));
    results.begin();
    results.row(1, "0", List.<String[]>of(new String[] {"N", "1"}));
    results.finish();
    for (Class<?> type : new Class<?>[] {CompletableFuture.class, ReentrantReadWriteLock.class,
        ScheduledThreadPoolExecutor.class}) {
      Class.forName(type.getName());
    }
    loadAllClasses();
  }

  // Every class of the jars on the class path, whatever this warm-up ran:
  // the archive then holds the classes of every path (a batch's, a pool
  // worker's, an error's) and the nested ones.
  private static void loadAllClasses() throws IOException {
    ClassLoader loader = WarmUp.class.getClassLoader();
    for (String entry : System.getProperty("java.class.path").split(":")) {
      if (!entry.endsWith(".jar")) continue;
      try (JarFile jar = new JarFile(entry)) {
        for (JarEntry file : (Iterable<JarEntry>) jar.stream()::iterator) {
          String name = file.getName();
          if (!name.endsWith(".class") || name.startsWith("META-INF/")
              || name.endsWith("module-info.class")) {
            continue;
          }
          try {
            Class.forName(name.substring(0, name.length() - 6).replace('/', '.'), false, loader);
          } catch (ClassNotFoundException | LinkageError e) {
            // A class that cannot load here loads, or fails, where it is used.
          }
        }
      }
    }
  }

  // What a single run does in Java, with the values of a command line,
  // short of the task's run; gives the values. Files and processes are
  // left to run().
  static Map<String, Object> singleRun() throws UsageException, ReflectiveOperationException, ElfFile.Malformed,
      IOException {
      Request request = CommandLine.parse(new String[] {"-o", "x.values", "task.so",
        "ENTRY", "N=1", "X=2.5", "FLAG=.TRUE.", "TEXT=\"a, b\"", "LIST=1,2,3"});
    Map<String, Object> values = new LinkedHashMap<>();
    for (GivenValues.Given given : GivenValues.of(request)) {
      values.put(given.name(), TypedText.of(given.value()));
    }
    EmbeddedParameterList parameters = EmbeddedParameterList.of(values);
    EmbeddedParameter n = parameters.all().get(0);
    parameters.findID("N");
    parameters.get(parameters.findID("X"));
    n.getInt();
    parameters.all().get(1).getFloat();
    parameters.all().get(1).getDouble();
    parameters.all().get(2).getBoolean();
    parameters.all().get(3).getString();
    parameters.all().get(4).getIntArray();
    parameters.all().get(4).getStringArray();
    n.putInt(2);
    n.putDouble(2.5);
    n.putFloat(2.5f);
    n.putBoolean(true);
    n.putString("s");
    n.putArray(new ArrayParameterValue(new String[] {"a", ""}, 1, new int[] {2}));
    n.setDynamic(1);
    Utf8.bytes(ValuesFile.text(parameters.record()));
    Utf8.shown(Utf8.bytes("Größe"), 0);
    Arguments.check(new String[] {"N=1"});
    ExitStatus.table();
    Result.describe(Result.STATUS_NULL_VALUE);
    Names.closest("TEXTT", List.of("TEXT"));
    Names.isName("A_1");
    Class.forName(TaskGlue.class.getName());
    Class.forName(TaskStoppedException.class.getName());
    Class.forName(Task.class.getName());
    Class.forName(Result.class.getName());
    Class.forName(NativeLibraries.class.getName());
    Class.forName(SharedObject.class.getName());
    Class.forName(Console.class.getName());
    ElfFile.read(new java.io.File("/proc/self/exe")).bits();
    return values;
  }

  static int run() {
    try {
      Map<String, Object> values = singleRun();
      Path folder = Files.createTempDirectory("morv-warm-up");
      try {
        Path table = folder.resolve("table.csv");
        Files.writeString(table, "N,TEXT\n1,\"a, b\"\n");
        BatchTable.read(table.toString());
        ResultsFile.check(folder.resolve("results").toString()).write(new byte[0]);
        Files.writeString(folder.resolve("v"), "N=1\n");
        ValuesFile.read(folder.resolve("v").toString());
        batchAndPool(folder, values);
      } finally {
        Batch.deleteQuietly(folder);
      }
      return 0;
    } catch (UsageException | IOException | ReflectiveOperationException
        | ElfFile.Malformed | InterruptedException e) {
      Console.error("warm-up: " + e);
      return ExitStatus.HOST.code;
    }
  }
}
