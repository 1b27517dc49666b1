package org.morv.pool;

import java.io.DataInputStream;
import java.io.DataOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.ByteBuffer;
import java.nio.channels.SocketChannel;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import org.morv.embedding.Result;
import org.morv.embedding.RunRecord;
import org.morv.embedding.TypedText;
import org.morv.embedding.Value;

/**
 * What a {@link Pool} and its worker processes say to each other over
 * their socket, the control channel: the worker's hello, a run's values one
 * way, how it ended, what it stored and what it was told the other. A run's
 * output travels apart, on the worker's standard output, between two marks
 * that only this channel names (so that no output of the task can forge
 * them); each of its message lines there starts with its begin mark again. Text goes as
 * Java chars and values with their Java types, so every value crosses exactly.
 */
public final class PoolLink {
  /** The first byte of a run's marks on the worker's output. */
  static final byte MARK = 0x1e;
  /** The number of the call that ends the worker. */
  static final long END = -1;

  /** The worker's first words: who it is, and whether the task loaded. */
  record Hello(String token, long pid, String taskHash, String loadFailure) {}

  /**
   * A run to make: its number, the marks that begin and end its output,
   * and its values.
   *
   * @param run the run's number in its pool, or {@code END} for the call that ends the worker
   * @param begin the nonce of the mark written before the run's output
   * @param end the nonce of the mark written after it
   * @param values the run's values, by name
   */
  public record Call(long run, String begin, String end, Map<String, Object> values) {
    /** The call that ends the worker. */
    static final Call ENDING = new Call(END, "", "", Map.of());
  }

  /**
   * What a run did. Its message lines are not here: each crossed on the
   * worker's output as it was sent (so that a run that ends with its worker
   * keeps them), marked as a message by the run's begin nonce.
   *
   * @param run the run's number, as its call gave it
   * @param outcome how it ended, as the worker saw it: OK, FAILED,
   *     STOPPED or HOST_FAILED
   * @param status the task's final status
   * @param stopCode the code a STOP gave
   * @param failure what failed in the host, or null; for a run that
   *     stopped, how it did ({@code STOP} or {@code exit})
   * @param values the values it stored
   * @param record what the runner tells of it beyond its result
   * @param reports the reports it made, shown or not
   * @param refusals the given values the host could not take
   * @param workerEnds whether the worker ends after this run (the task left
   *     a thread of its own running)
   */
  public record Reply(long run, Result.Outcome outcome, int status, int stopCode, String failure,
      Map<String, Object> values, RunRecord record, List<Result.Report> reports,
      List<Result.Refusal> refusals, boolean workerEnds) {}

  private PoolLink() {}

  // The channel's own reads and writes: its read and write locks are apart,
  // so one thread may wait for a call while another sends a reply (the
  // streams of Channels share one lock, and would deadlock here).

  /**
   * A stream of the bytes read from a socket, through the channel's own read lock.
   *
   * @param channel a connected socket
   * @return its input
   */
  public static InputStream input(SocketChannel channel) {
    return new InputStream() {
      @Override
      public int read() throws IOException {
        byte[] one = new byte[1];
        return read(one, 0, 1) < 0 ? -1 : one[0] & 0xff;
      }

      @Override
      public int read(byte[] bytes, int offset, int length) throws IOException {
        if (length == 0) return 0;
        return channel.read(ByteBuffer.wrap(bytes, offset, length));
      }
    };
  }

  /**
   * A stream of the bytes written to a socket, through the channel's own write lock.
   *
   * @param channel a connected socket
   * @return its output
   */
  public static OutputStream output(SocketChannel channel) {
    return new OutputStream() {
      @Override
      public void write(int b) throws IOException {
        write(new byte[] {(byte) b}, 0, 1);
      }

      @Override
      public void write(byte[] bytes, int offset, int length) throws IOException {
        ByteBuffer buffer = ByteBuffer.wrap(bytes, offset, length);
        while (buffer.hasRemaining()) channel.write(buffer);
      }
    };
  }

  static void writeHello(DataOutputStream out, Hello hello) throws IOException {
    writeText(out, hello.token());
    out.writeLong(hello.pid());
    writeText(out, hello.taskHash());
    writeNullableText(out, hello.loadFailure());
    out.flush();
  }

  static Hello readHello(DataInputStream in) throws IOException {
    return new Hello(readText(in), in.readLong(), readText(in), readNullableText(in));
  }

  /**
   * Writes a call; the caller flushes, once for the calls it sends together.
   *
   * @param out the pool's side of the socket
   * @param call the run to make
   * @throws IOException when the socket is gone
   * @throws IllegalArgumentException for a value of a type no run takes
   */
  public static void writeCall(DataOutputStream out, Call call) throws IOException {
    out.writeLong(call.run());
    if (call.run() != END) {
      writeText(out, call.begin());
      writeText(out, call.end());
      writeValues(out, call.values());
    }
  }

  /**
   * Reads a call, as the worker does.
   *
   * @param in the worker's side of the socket
   * @return the call
   * @throws IOException when the socket is gone or the call is not well-formed
   */
  public static Call readCall(DataInputStream in) throws IOException {
    long run = in.readLong();
    if (run == END) return Call.ENDING;
    return new Call(run, readText(in), readText(in), readValues(in));
  }

  /**
   * Writes a reply and flushes it.
   *
   * @param out the worker's side of the socket
   * @param reply what the run did
   * @throws IOException when the socket is gone
   */
  public static void writeReply(DataOutputStream out, Reply reply) throws IOException {
    out.writeLong(reply.run());
    out.writeByte(reply.outcome().ordinal());
    out.writeInt(reply.status());
    out.writeInt(reply.stopCode());
    writeNullableText(out, reply.failure());
    writeValues(out, reply.values());
    RunRecord record = reply.record();
    out.writeInt(record.stored().size());
    for (RunRecord.Stored stored : record.stored()) {
      writeText(out, stored.name());
      writeText(out, stored.text());
      out.writeBoolean(stored.array());
      out.writeInt(stored.place());
    }
    writeTexts(out, record.unused());
    writeTexts(out, record.unvalued());
    writeTexts(out, record.asked());
    out.writeInt(reply.reports().size());
    for (Result.Report report : reply.reports()) {
      writeText(out, report.identifier());
      out.writeInt(report.status());
      writeText(out, report.text());
      out.writeBoolean(report.shown());
    }
    out.writeInt(reply.refusals().size());
    for (Result.Refusal refusal : reply.refusals()) {
      writeText(out, refusal.name());
      writeText(out, refusal.reason());
    }
    out.writeBoolean(reply.workerEnds());
    out.flush();
  }

  /**
   * Reads a reply, as the pool does.
   *
   * @param in the pool's side of the socket
   * @return what the run did
   * @throws IOException when the socket is gone or the reply is not well-formed
   */
  public static Reply readReply(DataInputStream in) throws IOException {
    long run = in.readLong();
    int outcome = in.readByte();
    if (outcome < 0 || outcome >= Result.Outcome.values().length) throw new IOException("bad reply");
    int status = in.readInt();
    int stopCode = in.readInt();
    String failure = readNullableText(in);
    Map<String, Object> values = readValues(in);
    int count = count(in);
    List<RunRecord.Stored> stored = new ArrayList<>(count);
    for (int i = 0; i < count; i++) {
      stored.add(new RunRecord.Stored(readText(in), readText(in), in.readBoolean(), in.readInt()));
    }
    RunRecord record = new RunRecord(stored, readTexts(in), readTexts(in), readTexts(in));
    count = count(in);
    List<Result.Report> reports = new ArrayList<>(Math.min(count, Result.KEPT_REPORTS));
    for (int i = 0; i < count; i++) {
      reports.add(new Result.Report(readText(in), in.readInt(), readText(in), in.readBoolean()));
    }
    count = count(in);
    List<Result.Refusal> refusals = new ArrayList<>(Math.min(count, Result.KEPT_REPORTS));
    for (int i = 0; i < count; i++) refusals.add(new Result.Refusal(readText(in), readText(in)));
    boolean workerEnds = in.readBoolean();
    return new Reply(run, Result.Outcome.values()[outcome], status, stopCode, failure, values,
        record, reports, refusals, workerEnds);
  }

  // ---- Values with their Java types ----

  // One tag per type a run may be given or may store.
  private static final int NULL = 0;
  private static final int ABORT = 1;
  private static final int TEXT = 2;
  private static final int INTEGER = 3;
  private static final int LONG = 4;
  private static final int DOUBLE = 5;
  private static final int FLOAT = 6;
  private static final int BOOLEAN = 7;
  private static final int TEXTS = 8;
  private static final int INTEGERS = 9;
  private static final int LONGS = 10;
  private static final int DOUBLES = 11;
  private static final int FLOATS = 12;
  private static final int BOOLEANS = 13;
  private static final int TYPED = 14;
  private static final int JAVA_NULL = 15;

  private static void writeValues(DataOutputStream out, Map<String, Object> values)
      throws IOException {
    out.writeInt(values.size());
    for (Map.Entry<String, Object> value : values.entrySet()) {
      writeText(out, value.getKey());
      writeValue(out, value.getValue());
    }
  }

  private static Map<String, Object> readValues(DataInputStream in) throws IOException {
    int count = count(in);
    Map<String, Object> values = new LinkedHashMap<>();
    for (int i = 0; i < count; i++) values.put(readText(in), readValue(in));
    return values;
  }

  // A type that is not one of a run's is sent as its Java type's name, so
  // that the worker refuses it as a run in this process would.
  static void writeValue(DataOutputStream out, Object v) throws IOException {
    if (v == null) {
      out.writeByte(JAVA_NULL);
    } else if (v == Value.NULL) {
      out.writeByte(NULL);
    } else if (v == Value.ABORT) {
      out.writeByte(ABORT);
    } else if (v instanceof String) {
      out.writeByte(TEXT);
      writeText(out, (String) v);
    } else if (v instanceof TypedText) {
      out.writeByte(TYPED);
      writeText(out, ((TypedText) v).text());
    } else if (v instanceof Integer) {
      out.writeByte(INTEGER);
      out.writeInt((Integer) v);
    } else if (v instanceof Long) {
      out.writeByte(LONG);
      out.writeLong((Long) v);
    } else if (v instanceof Double) {
      out.writeByte(DOUBLE);
      out.writeDouble((Double) v);
    } else if (v instanceof Float) {
      out.writeByte(FLOAT);
      out.writeFloat((Float) v);
    } else if (v instanceof Boolean) {
      out.writeByte(BOOLEAN);
      out.writeBoolean((Boolean) v);
    } else if (v instanceof String[]) {
      String[] a = (String[]) v;
      out.writeByte(TEXTS);
      out.writeInt(a.length);
      for (String s : a) writeNullableText(out, s);
    } else if (v instanceof int[]) {
      int[] a = (int[]) v;
      out.writeByte(INTEGERS);
      out.writeInt(a.length);
      for (int x : a) out.writeInt(x);
    } else if (v instanceof long[]) {
      long[] a = (long[]) v;
      out.writeByte(LONGS);
      out.writeInt(a.length);
      for (long x : a) out.writeLong(x);
    } else if (v instanceof double[]) {
      double[] a = (double[]) v;
      out.writeByte(DOUBLES);
      out.writeInt(a.length);
      for (double x : a) out.writeDouble(x);
    } else if (v instanceof float[]) {
      float[] a = (float[]) v;
      out.writeByte(FLOATS);
      out.writeInt(a.length);
      for (float x : a) out.writeFloat(x);
    } else if (v instanceof boolean[]) {
      boolean[] a = (boolean[]) v;
      out.writeByte(BOOLEANS);
      out.writeInt(a.length);
      for (boolean x : a) out.writeBoolean(x);
    } else {
      throw new IllegalArgumentException("a " + v.getClass().getTypeName());
    }
  }

  static Object readValue(DataInputStream in) throws IOException {
    int tag = in.readByte();
    switch (tag) {
      case JAVA_NULL: return null;
      case NULL: return Value.NULL;
      case ABORT: return Value.ABORT;
      case TEXT: return readText(in);
      case TYPED: return TypedText.of(readText(in));
      case INTEGER: return in.readInt();
      case LONG: return in.readLong();
      case DOUBLE: return in.readDouble();
      case FLOAT: return in.readFloat();
      case BOOLEAN: return in.readBoolean();
      case TEXTS: {
        String[] a = new String[count(in)];
        for (int i = 0; i < a.length; i++) a[i] = readNullableText(in);
        return a;
      }
      case INTEGERS: {
        int[] a = new int[count(in)];
        for (int i = 0; i < a.length; i++) a[i] = in.readInt();
        return a;
      }
      case LONGS: {
        long[] a = new long[count(in)];
        for (int i = 0; i < a.length; i++) a[i] = in.readLong();
        return a;
      }
      case DOUBLES: {
        double[] a = new double[count(in)];
        for (int i = 0; i < a.length; i++) a[i] = in.readDouble();
        return a;
      }
      case FLOATS: {
        float[] a = new float[count(in)];
        for (int i = 0; i < a.length; i++) a[i] = in.readFloat();
        return a;
      }
      case BOOLEANS: {
        boolean[] a = new boolean[count(in)];
        for (int i = 0; i < a.length; i++) a[i] = in.readBoolean();
        return a;
      }
      default:
        throw new IOException("a value of unknown type " + tag);
    }
  }

  // ---- Text ----

  private static void writeTexts(DataOutputStream out, List<String> texts) throws IOException {
    out.writeInt(texts.size());
    for (String text : texts) writeText(out, text);
  }

  private static List<String> readTexts(DataInputStream in) throws IOException {
    int count = count(in);
    List<String> texts = new ArrayList<>(Math.min(count, 1024));
    for (int i = 0; i < count; i++) texts.add(readText(in));
    return texts;
  }

  // Text goes as its UTF-16 units, big end first, a block at a time: the
  // streams' one-byte reads and writes each take a lock.
  private static final int TEXT_BLOCK = 4096;

  static void writeText(DataOutputStream out, String text) throws IOException {
    int length = text.length();
    out.writeInt(length);
    char[] chars = new char[Math.min(length, TEXT_BLOCK)];
    byte[] bytes = new byte[2 * chars.length];
    for (int from = 0; from < length; from += chars.length) {
      int count = Math.min(chars.length, length - from);
      text.getChars(from, from + count, chars, 0);
      for (int i = 0; i < count; i++) {
        bytes[2 * i] = (byte) (chars[i] >>> 8);
        bytes[2 * i + 1] = (byte) chars[i];
      }
      out.write(bytes, 0, 2 * count);
    }
  }

  static String readText(DataInputStream in) throws IOException {
    char[] chars = new char[count(in)];
    byte[] bytes = new byte[2 * Math.min(chars.length, TEXT_BLOCK)];
    for (int from = 0; from < chars.length; from += bytes.length / 2) {
      int count = Math.min(bytes.length / 2, chars.length - from);
      in.readFully(bytes, 0, 2 * count);
      for (int i = 0; i < count; i++) {
        chars[from + i] = (char) ((bytes[2 * i] & 0xff) << 8 | bytes[2 * i + 1] & 0xff);
      }
    }
    return new String(chars);
  }

  private static void writeNullableText(DataOutputStream out, String text) throws IOException {
    out.writeBoolean(text != null);
    if (text != null) writeText(out, text);
  }

  private static String readNullableText(DataInputStream in) throws IOException {
    return in.readBoolean() ? readText(in) : null;
  }

  private static int count(DataInputStream in) throws IOException {
    int count = in.readInt();
    if (count < 0) throw new IOException("a negative count");
    return count;
  }
}
