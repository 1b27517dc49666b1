package org.morv.batch;

import java.io.BufferedInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.ByteBuffer;
import java.nio.channels.Channels;
import java.nio.channels.FileChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.BitSet;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.function.Consumer;
import java.util.zip.CRC32C;
import org.morv.embedding.ProcessLimits;
import org.morv.embedding.RunRecord;

/**
 * A batch's journal: one line per finished row, written as the row ends,
 * so that whatever ends the coordinator (a kill included) loses at most
 * the rows in flight. The final table is made from it; --resume reads it.
 *
 * <p>The first line names the batch ({@code morv-run journal 2; batch ID;
 * rows A-B of R; task T; entry E; table H; common C}, the digests of what
 * makes the batch, each on its own so that a resume can say which differs,
 * then, where the batch replaces a results file, {@code ; keeps UID GID
 * MODE}, what its table keeps of that file, which is gone by a resume);
 * each further line is a row: its number, its status word, then name, kind
 * (0 a scalar, 1 an array) and text of each stored value, separated by
 * tabs, with backslash, tab, CR and LF escaped. Every line ends with a tab
 * and the CRC32C (8 hexadecimal digits) of the batch ID and the line before
 * it. A line {@code running} and row numbers, with its checksum, notes
 * the rows that ran when a signal ended the batch. Once every row finished
 * and the table is written, the journal is replaced by its first line and
 * a line {@code finished}, the table's size and CRC32C, and each STATUS
 * word with its count ({@link #reduce}): what a resume needs to tell that
 * the table is whole and how its rows ended. A line cut short by a
 * kill has no line end, and a line whose checksum
 * does not match was damaged or belongs to another batch: either ends what
 * is read of the journal, and neither is a row.
 *
 * <p>The file is private to the user who runs the batch (mode 0600), made
 * under a temporary name by exclusive creation and renamed into place, so
 * that it follows no link and takes over no file; {@link OwnFile} refuses,
 * before anything is read, a journal that another user could have made or
 * written.
 */
public final class BatchJournal implements AutoCloseable {
  private static final String HEADER = "morv-run journal 2; batch ";
  // What the first line of a journal of an older morv-run starts with: a
  // journal without checksums.
  private static final String OLDER_HEADER = "morv-run journal; batch ";
  // The first field of a line that notes the rows running at an interrupt
  // (no row: a journal read by a morv-run that knows no such line skips it).
  private static final String RUNNING = "running";
  // The first field of the line of a batch whose rows all finished.
  private static final String FINISHED = "finished";
  private static final byte[] HEX = "0123456789abcdef".getBytes(StandardCharsets.US_ASCII);
  // A tab and the checksum's 8 digits.
  private static final int CHECKSUM_LENGTH = 9;
  private static final long WRITE_EVERY_MS = 2;
  private static final int MOST_NAME_LISTS = 1024;

  /**
   * A row as the journal holds it: its number, its STATUS word, and what it
   * stored, in the form the run gave it (a value read back has its index
   * among the row's values as its place, which the journal does not keep).
   */
  record Entry(int row, String status, List<RunRecord.Stored> stored) {}

  final Path file;
  private final int first;
  private final int last;
  // Where each row's latest line starts, or -1 for a row not finished.
  private final long[] offsets;
  // The names each row stored, as the place of its list among a few kept
  // (most tasks store the same names in every row), so that the table's
  // columns are known without reading every row back; -1 for a row whose
  // list is not kept (more lists than that), to be read from the file.
  private final int[] namesOf;
  private final NameLists nameLists;
  // The rows an earlier run finished, as the journal was resumed; read by
  // the batch's runners without a lock, as nothing changes it.
  private final BitSet earlier = new BitSet();
  // The rows an earlier run noted as running at its interrupt; under the monitor.
  private final java.util.SortedSet<Integer> noted = new java.util.TreeSet<>();
  // Of the rows an earlier run finished, how many, and how many did not end with status 0.
  private int kept;
  private int keptFailed;
  private final FileChannel channel;
  private final OutputStream out;
  // The batch ID's bytes, with which every line's checksum starts.
  private final byte[] id;
  // The checksum of the lines appended, and where its digits are made; under the monitor.
  private final CRC32C appendedCrc = new CRC32C();
  private final byte[] checksum = new byte[CHECKSUM_LENGTH + 1];
  private final ByteArrayOutputStream pending = new ByteArrayOutputStream(1 << 12);
  private final Thread writer = new Thread(this::writeAppended, "morv-batch-journal");
  private boolean closing;
  private IOException failure;
  private long size;

  private BatchJournal(Path file, String batchId, int first, int last, long[] offsets,
      int[] namesOf, NameLists nameLists, FileChannel channel, long size) throws IOException {
    this.file = file;
    this.id = batchId.getBytes(StandardCharsets.UTF_8);
    this.first = first;
    this.last = last;
    this.offsets = offsets;
    this.namesOf = namesOf;
    this.nameLists = nameLists;
    for (int i = 0; i < offsets.length; i++) {
      if (offsets[i] >= 0) earlier.set(i);
    }
    this.channel = channel;
    this.out = Channels.newOutputStream(channel);
    this.size = size;
    writer.setDaemon(true);
    try {
      writer.start();
    } catch (RuntimeException | Error e) {
      // A thread the VM could not make (a limit of the process).
      channel.close();
      throw new IOException(ProcessLimits.describe(e), e);
    }
  }

  /**
   * What a journal's first line says: the batch it is of, and this part's rows.
   *
   * @param identity the batch, each part of it on its own; null for the
   *     journal of an older morv-run, which has no checksums
   * @param first the part's first row
   * @param last its last row
   * @param rows how many rows the whole table has
   * @param keeps what the batch's table keeps of the results file the batch
   *     replaces (ResultsFile.attributesToKeep), or null
   */
  record Header(BatchId.Identity identity, int first, int last, int rows, String keeps) {
    String text() {
      return HEADER + identity.id() + "; rows " + first + "-" + last + " of " + rows + "; task "
          + identity.task() + "; entry " + identity.entry() + "; table " + identity.table()
          + "; common " + identity.common() + (keeps == null ? "" : "; keeps " + keeps);
    }

    // The header of a first line (its checksum checked), or null for none.
    static Header parse(byte[] line) {
      String text = new String(line, StandardCharsets.UTF_8);
      if (text.startsWith(OLDER_HEADER)) return new Header(null, 0, 0, 0, null);
      if (!text.startsWith(HEADER)) return null;
      int idEnd = text.indexOf(';', HEADER.length());
      if (idEnd < 0) return null;
      String id = text.substring(HEADER.length(), idEnd);
      int length = checkedLength(new CRC32C(), id.getBytes(StandardCharsets.UTF_8), line, 0,
          line.length);
      if (length < 0) return null;
      java.util.regex.Matcher fields = java.util.regex.Pattern.compile("([0-9a-f]+); rows (\\d+)-(\\d+)"
          + " of (\\d+); task ([0-9a-f]+); entry ([A-Za-z0-9_]+); table ([0-9a-f]+); common ([0-9a-f]+)"
          + "(?:; keeps (\\d+ \\d+ [rwx-]{9}))?")
          .matcher(new String(line, HEADER.length(), length - HEADER.length(), StandardCharsets.UTF_8));
      if (!fields.matches()) return null;
      try {
        return new Header(new BatchId.Identity(fields.group(1), fields.group(5), fields.group(6),
            fields.group(7), fields.group(8)), Integer.parseInt(fields.group(2)),
            Integer.parseInt(fields.group(3)), Integer.parseInt(fields.group(4)), fields.group(9));
      } catch (NumberFormatException e) {
        return null;
      }
    }
  }

  /**
   * A new journal for the batch, replacing any older one: made private
   * under a temporary name beside it, its first line written, then renamed
   * into place (a link of that name is replaced, never followed).
   *
   * @param file the journal's file
   * @param batch the batch, which a resume checks
   * @param first this part's first row
   * @param last its last row
   * @param rows how many rows the whole table has
   * @param keeps what the table keeps of the results file it replaces, for a
   *     resume after that file is gone; or null
   * @return the journal, its header written, its writer thread started
   * @throws IOException when the file cannot be made or written
   */
  public static BatchJournal create(Path file, BatchId.Identity batch, int first, int last, int rows,
      String keeps) throws IOException {
    FileChannel[] opened = new FileChannel[1];
    Path temporary = OwnFile.temporaryBeside(file, opened);
    FileChannel channel = opened[0];
    long size;
    try {
      byte[] text = new Header(batch, first, last, rows, keeps).text()
          .getBytes(StandardCharsets.UTF_8);
      byte[] header = Arrays.copyOf(text, text.length + CHECKSUM_LENGTH + 1);
      CRC32C crc = new CRC32C();
      crc.update(batch.id().getBytes(StandardCharsets.UTF_8));
      crc.update(text);
      putChecksum(header, text.length, crc.getValue());
      channel.write(ByteBuffer.wrap(header));
      size = header.length;
      OwnFile.moveInto(temporary, file);
    } catch (IOException e) {
      channel.close();
      Files.deleteIfExists(temporary);
      throw e;
    }
    long[] offsets = new long[Math.max(0, last - first + 1)];
    Arrays.fill(offsets, -1);
    return new BatchJournal(file, batch.id(), first, last, offsets, new int[offsets.length],
        new NameLists(), channel, size);
  }

  /**
   * The header of a journal, read without following a link; null when the
   * file is not a journal (or its first line is damaged).
   */
  static Header headerOf(Path file) throws IOException {
    try (InputStream in = new BufferedInputStream(
        Files.newInputStream(file, LinkOption.NOFOLLOW_LINKS), 4096)) {
      CountingLines lines = new CountingLines(in);
      byte[] line = lines.next(4096);
      return line == null ? null : Header.parse(line);
    }
  }

  /**
   * An earlier run's journal, to go on with: the rows it finished whose
   * status is in {@code keep} stay; from a line cut short, or one whose
   * checksum does not match, the journal is cut off. The caller has checked
   * that the file is the user's own and that its header is this batch's.
   */
  static BatchJournal resume(Path file, String batchId, int first, int last,
      java.util.function.Predicate<String> keep) throws IOException {
    long[] offsets = new long[Math.max(0, last - first + 1)];
    Arrays.fill(offsets, -1);
    long end;
    java.util.SortedSet<Integer> noted = new java.util.TreeSet<>();
    int[] namesOf = new int[offsets.length];
    NameLists nameLists = new NameLists();
    BitSet failed = new BitSet();
    byte[] id = batchId.getBytes(StandardCharsets.UTF_8);
    CRC32C crc = new CRC32C();
    FileChannel channel = FileChannel.open(file, StandardOpenOption.READ, StandardOpenOption.WRITE,
        LinkOption.NOFOLLOW_LINKS);
    try {
      InputStream in = new BufferedInputStream(Channels.newInputStream(channel), 1 << 16);
      CountingLines lines = new CountingLines(in);
      lines.next(Integer.MAX_VALUE);
      end = lines.offset;
      while (true) {
        long start = lines.offset;
        byte[] line = lines.next(Integer.MAX_VALUE);
        if (line == null) break;
        int length = checkedLength(crc, id, line, 0, line.length);
        if (length < 0) break;
        end = lines.offset;
        String text = new String(line, 0, length, StandardCharsets.UTF_8);
        if (text.startsWith(RUNNING + "\t")) {
          for (String row : text.substring(RUNNING.length() + 1).split("\t")) {
            if (row.matches("[0-9]{1,10}")) noted.add(Integer.parseInt(row));
          }
          continue;
        }
        Entry entry = parse(text);
        if (entry == null || entry.row() < first || entry.row() > last) continue;
        boolean kept = keep.test(entry.status());
        offsets[entry.row() - first] = kept ? start : -1;
        failed.set(entry.row() - first, kept && !"0".equals(entry.status()));
        if (kept) namesOf[entry.row() - first] = nameLists.placeOf(entry.stored());
      }
      channel.truncate(end);
      channel.position(end);
    } catch (IOException | RuntimeException e) {
      channel.close();
      throw e;
    }
    BatchJournal journal =
        new BatchJournal(file, batchId, first, last, offsets, namesOf, nameLists, channel, end);
    journal.noted.addAll(noted);
    journal.kept = journal.earlier.cardinality();
    journal.keptFailed = failed.cardinality();
    return journal;
  }

  /** How many rows an earlier run finished (the journal resumed), kept. */
  int kept() {
    return kept;
  }

  /** How many of those did not end with status 0. */
  int keptFailed() {
    return keptFailed;
  }

  /**
   * What the journal of a batch whose rows all finished holds: the table's
   * size and CRC32C as it was written, and how many rows ended with each
   * STATUS word.
   *
   * @param tableSize the table's size in bytes
   * @param tableCrc its CRC32C
   * @param counts each STATUS word, and how many rows ended with it
   */
  record Finished(long tableSize, long tableCrc, Map<String, Integer> counts) {
    /** Whether the file holds the table as the batch wrote it. */
    boolean isTable(Path table) {
      try {
        return Files.size(table) == tableSize && crcOf(table) == tableCrc;
      } catch (IOException e) {
        return false;
      }
    }
  }

  /**
   * Replaces the journal, once every row of the batch finished and its
   * table is written, by its first line and a line that says so: a resume
   * needs no more (the table is whole), and a merge reads the parts alone.
   * Replaced whole, as it was made: a private file beside it, renamed over
   * it; until then it is the journal it was. The journal is closed.
   *
   * @param table the table written
   * @param counts each STATUS word of the table, and how many rows ended with it
   * @throws IOException when the table cannot be read or the journal replaced
   */
  void reduce(Path table, Map<String, Integer> counts) throws IOException {
    ByteArrayOutputStream header = new ByteArrayOutputStream(256);
    ByteBuffer one = ByteBuffer.allocate(1);
    for (long at = 0; ; at++) {
      one.clear();
      if (channel.read(one, at) <= 0) throw new IOException("its first line is cut short");
      header.write(one.get(0));
      if (one.get(0) == '\n') break;
    }
    StringBuilder line = new StringBuilder(FINISHED);
    line.append('\t').append(Files.size(table)).append('\t')
        .append(String.format("%08x", crcOf(table)));
    for (Map.Entry<String, Integer> count : new java.util.TreeMap<>(counts).entrySet()) {
      line.append('\t').append(count.getKey()).append('=').append(count.getValue());
    }
    byte[] text = line.toString().getBytes(StandardCharsets.UTF_8);
    byte[] finished = Arrays.copyOf(text, text.length + CHECKSUM_LENGTH + 1);
    CRC32C crc = new CRC32C();
    crc.update(id);
    crc.update(text);
    putChecksum(finished, text.length, crc.getValue());
    FileChannel[] opened = new FileChannel[1];
    Path temporary = OwnFile.temporaryBeside(file, opened);
    try (FileChannel reduced = opened[0]) {
      reduced.write(ByteBuffer.wrap(header.toByteArray()));
      reduced.write(ByteBuffer.wrap(finished));
      reduced.force(true);
      OwnFile.moveInto(temporary, file);
    } catch (IOException e) {
      Files.deleteIfExists(temporary);
      throw e;
    }
  }

  /**
   * What the journal says of a batch whose rows all finished, or null for a
   * journal of rows (its second line is no such line, or not the batch's).
   *
   * @param file the journal, its header checked as the batch's
   * @param batchId the batch's ID
   * @return what it says, or null
   * @throws IOException when it cannot be read
   */
  static Finished finishedOf(Path file, String batchId) throws IOException {
    try (InputStream in = new BufferedInputStream(
        Files.newInputStream(file, LinkOption.NOFOLLOW_LINKS), 4096)) {
      CountingLines lines = new CountingLines(in);
      if (lines.next(4096) == null) return null;
      byte[] line = lines.next(1 << 16);
      if (line == null) return null;
      int length = checkedLength(new CRC32C(), batchId.getBytes(StandardCharsets.UTF_8), line, 0,
          line.length);
      if (length < 0) return null;
      String[] fields = new String(line, 0, length, StandardCharsets.UTF_8).split("\t");
      if (fields.length < 3 || !fields[0].equals(FINISHED)) return null;
      try {
        Map<String, Integer> counts = new java.util.TreeMap<>();
        for (int i = 3; i < fields.length; i++) {
          int equals = fields[i].lastIndexOf('=');
          counts.put(fields[i].substring(0, equals), Integer.parseInt(fields[i].substring(equals + 1)));
        }
        return new Finished(Long.parseLong(fields[1]), Long.parseLong(fields[2], 16), counts);
      } catch (RuntimeException e) {
        return null;
      }
    }
  }

  private static long crcOf(Path file) throws IOException {
    CRC32C crc = new CRC32C();
    byte[] buffer = new byte[1 << 16];
    try (InputStream in = Files.newInputStream(file)) {
      for (int n = in.read(buffer); n >= 0; n = in.read(buffer)) crc.update(buffer, 0, n);
    }
    return crc.getValue();
  }

  // The length of a line's content (what comes before its checksum), or -1
  // when its checksum, over the batch ID and that content, does not match.
  private static int checkedLength(CRC32C crc, byte[] id, byte[] line, int from, int length) {
    int content = length - CHECKSUM_LENGTH;
    if (content < 0 || line[from + content] != '\t') return -1;
    long expected = 0;
    for (int i = from + content + 1; i < from + length; i++) {
      int digit = Character.digit(line[i], 16);
      if (digit < 0 || Character.isUpperCase(line[i])) return -1;
      expected = (expected << 4) | digit;
    }
    crc.reset();
    crc.update(id);
    crc.update(line, from, content);
    return crc.getValue() == expected ? content : -1;
  }

  // A tab, the checksum's 8 digits and the line end, at line[at].
  private static void putChecksum(byte[] line, int at, long value) {
    line[at] = '\t';
    for (int i = 0; i < 8; i++) line[at + 1 + i] = HEX[(int) (value >>> (28 - 4 * i)) & 0xf];
    line[at + CHECKSUM_LENGTH] = '\n';
  }

  /** Whether the row was finished by an earlier run (the journal resumed). */
  boolean finishedEarlier(int row) {
    return earlier.get(row - first);
  }

  /**
   * Appends a finished row. The journal's own thread writes what has been
   * appended every few milliseconds, in one write for all rows appended
   * meanwhile, so that no row waits for the disk and a row is in the file
   * (the system's cache) a moment after it is appended.
   *
   * @param row the row's number
   * @param status its STATUS word
   * @param stored the values it stored, in the order first stored
   * @throws IOException when an earlier write of the journal failed
   */
  public void append(int row, String status, List<RunRecord.Stored> stored) throws IOException {
    StringBuilder line = new StringBuilder(64);
    line.append(row).append('\t').append(status);
    for (RunRecord.Stored value : stored) {
      line.append('\t');
      escape(line, value.name());
      line.append('\t').append(value.array() ? '1' : '0').append('\t');
      escape(line, value.text());
    }
    byte[] bytes = line.toString().getBytes(StandardCharsets.UTF_8);
    int names = nameLists.placeOf(stored);
    synchronized (this) {
      namesOf[row - first] = names;
      offsets[row - first] = size;
      appendLine(bytes);
    }
  }

  /**
   * Notes the rows that were running as a signal ended the batch, so that
   * a resume can name them (a row that hangs is never finished otherwise).
   *
   * @param rows their numbers
   * @throws IOException when an earlier write of the journal failed
   */
  void noteRunning(List<Integer> rows) throws IOException {
    if (rows.isEmpty()) return;
    StringBuilder line = new StringBuilder(RUNNING);
    for (int row : rows) line.append('\t').append(row);
    synchronized (this) {
      appendLine(line.toString().getBytes(StandardCharsets.UTF_8));
    }
  }

  /**
   * The rows of this part that an earlier run of the batch noted as running
   * when a signal ended it, and that it did not finish since.
   *
   * @return their numbers, in order
   */
  synchronized List<Integer> ranAtInterrupt() {
    List<Integer> rows = new ArrayList<>();
    for (int row : noted) {
      if (row >= first && row <= last && offsets[row - first] < 0) rows.add(row);
    }
    return rows;
  }

  // A line and its checksum, for the writer; under the monitor.
  private void appendLine(byte[] bytes) throws IOException {
    if (failure != null) throw failure;
    appendedCrc.reset();
    appendedCrc.update(id);
    appendedCrc.update(bytes);
    putChecksum(checksum, 0, appendedCrc.getValue());
    size += bytes.length + checksum.length;
    pending.write(bytes);
    pending.write(checksum);
  }

  private void writeAppended() {
    while (true) {
      byte[] batch;
      synchronized (this) {
        // Woken by nothing but the clock: a row waits at most this long.
        while (!closing) {
          try {
            wait(WRITE_EVERY_MS);
          } catch (InterruptedException e) {
            closing = true;
          }
          if (pending.size() > 0) break;
        }
        if (pending.size() == 0) return;
        batch = pending.toByteArray();
        pending.reset();
      }
      try {
        out.write(batch);
      } catch (IOException e) {
        synchronized (this) {
          if (failure == null) failure = e;
        }
      }
    }
  }

  /** The distinct lists of stored names, up to MOST_NAME_LISTS. */
  private static final class NameLists {
    private final List<List<String>> lists = new ArrayList<>();
    private final Map<List<String>, Integer> places = new HashMap<>();
    // The list placed last: most rows store the names the row before stored.
    private volatile int last = -1;

    // The list's place, or -1 where it is one too many to keep.
    int placeOf(List<RunRecord.Stored> stored) {
      int place = last;
      if (place >= 0 && same(get(place), stored)) return place;
      List<String> names = new ArrayList<>(stored.size());
      for (RunRecord.Stored value : stored) names.add(value.name());
      synchronized (this) {
        Integer known = places.get(names);
        if (known == null) {
          if (lists.size() >= MOST_NAME_LISTS) return -1;
          known = lists.size();
          places.put(names, known);
          lists.add(names);
        }
        last = known;
        return known;
      }
    }

    synchronized List<String> get(int place) {
      return lists.get(place);
    }

    private static boolean same(List<String> names, List<RunRecord.Stored> stored) {
      if (names.size() != stored.size()) return false;
      for (int i = 0; i < names.size(); i++) {
        if (!names.get(i).equals(stored.get(i).name())) return false;
      }
      return true;
    }
  }

  /**
   * The stored names of the finished rows, in the rows' order, each list
   * given once (where it first comes); read from the file where not kept.
   */
  void forEachNames(Reader reader, Consumer<List<String>> names) throws IOException {
    boolean[] given = new boolean[MOST_NAME_LISTS];
    for (int i = 0; i < offsets.length; i++) {
      int place;
      synchronized (this) {
        if (offsets[i] < 0) continue;
        place = namesOf[i];
      }
      if (place >= 0) {
        if (given[place]) continue;
        given[place] = true;
        names.accept(nameLists.get(place));
      } else {
        Entry entry = reader.entry(first + i);
        if (entry == null) continue;
        List<String> list = new ArrayList<>(entry.stored().size());
        for (RunRecord.Stored value : entry.stored()) list.add(value.name());
        names.accept(list);
      }
    }
  }

  /** Each row of the batch in order, finished or not (null for a row not finished). */
  Reader rows() throws IOException {
    return new Reader();
  }

  /**
   * Writes what is appended, and ends the writing; the file stays open, to
   * be read back through {@link #rows()}, until {@link #release()}.
   */
  @Override
  public void close() throws IOException {
    synchronized (this) {
      closing = true;
      notifyAll();
    }
    while (true) {
      try {
        writer.join();
        break;
      } catch (InterruptedException e) {
        // The rows appended must be written first.
      }
    }
    synchronized (this) {
      if (failure != null) throw failure;
    }
  }

  /** Closes the file, once what was appended is written and read back. */
  void release() {
    try {
      channel.close();
    } catch (IOException e) {
      // Nothing is written through it any more.
    }
  }

  /** The rows in order, read back from where the journal holds them. */
  final class Reader implements AutoCloseable {
    // Read through the journal's own descriptor: the file it wrote, whatever the name holds now.
    private final byte[] buffer = new byte[1 << 16];
    private final CRC32C crc = new CRC32C();
    private long bufferStart = -1;
    private int bufferLength;

    private Reader() throws IOException {}

    /** The row's entry, or null for a row not finished. */
    Entry entry(int row) throws IOException {
      long offset;
      synchronized (BatchJournal.this) {
        offset = offsets[row - first];
      }
      if (offset < 0) return null;
      // Most lines are whole in the buffer.
      if (bufferStart >= 0 && offset >= bufferStart && offset < bufferStart + bufferLength) {
        int from = (int) (offset - bufferStart);
        for (int i = from; i < bufferLength; i++) {
          if (buffer[i] == '\n') return checkedEntry(buffer, from, i - from);
        }
      }
      ByteArrayOutputStream line = new ByteArrayOutputStream(128);
      long at = offset;
      while (true) {
        if (bufferStart < 0 || at < bufferStart || at >= bufferStart + bufferLength) {
          // Rows were written as they ended, a little out of their order:
          // what comes before the row stays at hand too.
          long from = Math.max(0, at - buffer.length / 4);
          bufferLength = readAt(from);
          bufferStart = from;
          if (bufferLength <= at - from) return null;
        }
        int i = (int) (at - bufferStart);
        int start = i;
        while (i < bufferLength && buffer[i] != '\n') i++;
        line.write(buffer, start, i - start);
        at = bufferStart + i;
        if (i < bufferLength) break;
      }
      byte[] whole = line.toByteArray();
      return checkedEntry(whole, 0, whole.length);
    }

    // What the journal holds from offset on, as much as the buffer takes.
    private int readAt(long offset) throws IOException {
      ByteBuffer into = ByteBuffer.wrap(buffer);
      while (into.hasRemaining()) {
        int n = channel.read(into, offset + into.position());
        if (n < 0) break;
      }
      return into.position();
    }

    // A line read back is a row only where its checksum matches.
    private Entry checkedEntry(byte[] bytes, int from, int length) {
      int content = checkedLength(crc, id, bytes, from, length);
      return content < 0 ? null : parse(new String(bytes, from, content, StandardCharsets.UTF_8));
    }

    @Override
    public void close() {
      // The journal's descriptor is closed by release().
    }
  }

  private static Entry parse(String text) {
    // A tab in a field is escaped: the tabs split the line.
    List<String> fields = new ArrayList<>(8);
    for (int from = 0; ; ) {
      int tab = text.indexOf('\t', from);
      String field = text.substring(from, tab < 0 ? text.length() : tab);
      fields.add(field.indexOf('\\') < 0 ? field : unescape(field));
      if (tab < 0) break;
      from = tab + 1;
    }
    if (fields.size() < 2 || (fields.size() - 2) % 3 != 0) return null;
    int row;
    try {
      row = Integer.parseInt(fields.get(0));
    } catch (NumberFormatException e) {
      return null;
    }
    List<RunRecord.Stored> stored = new ArrayList<>((fields.size() - 2) / 3);
    for (int i = 2; i < fields.size(); i += 3) {
      stored.add(new RunRecord.Stored(fields.get(i), fields.get(i + 2), fields.get(i + 1).equals("1"),
          stored.size()));
    }
    return new Entry(row, fields.get(1), stored);
  }

  private static String unescape(String field) {
    StringBuilder text = new StringBuilder(field.length());
    for (int i = 0; i < field.length(); i++) {
      char c = field.charAt(i);
      if (c == '\\' && i + 1 < field.length()) {
        char e = field.charAt(++i);
        text.append(e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e);
      } else {
        text.append(c);
      }
    }
    return text.toString();
  }

  private static void escape(StringBuilder line, String text) {
    for (int i = 0; i < text.length(); i++) {
      char c = text.charAt(i);
      switch (c) {
        case '\\': line.append("\\\\"); break;
        case '\t': line.append("\\t"); break;
        case '\n': line.append("\\n"); break;
        case '\r': line.append("\\r"); break;
        default: line.append(c);
      }
    }
  }

  /** Whole lines with where each ends; a last line without its line end is no line. */
  private static final class CountingLines {
    private final InputStream in;
    long offset;

    CountingLines(InputStream in) {
      this.in = in;
    }

    // The next line, or null at the end (or past limit bytes without a line end).
    byte[] next(int limit) throws IOException {
      ByteArrayOutputStream line = new ByteArrayOutputStream(128);
      int b;
      long read = 0;
      while ((b = in.read()) >= 0) {
        if (++read > limit) return null;
        if (b == '\n') {
          offset += read;
          return line.toByteArray();
        }
        line.write(b);
      }
      return null;
    }
  }
}
