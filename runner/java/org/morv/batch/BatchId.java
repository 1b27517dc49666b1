package org.morv.batch;

import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.Locale;
import org.morv.files.Utf8;

/**
 * The ID of a batch, in its parts' first lines: the same task build, entry,
 * table and common values make the same ID, and parts of different IDs are
 * not merged. The task is known by its content, so that a rebuilt task file
 * of the same name makes another batch.
 */
public final class BatchId {
  // Hex digits of the ID: 64 bits, enough to tell apart the batches one
  // person merges, and short enough to read.
  private static final int DIGITS = 16;

  private BatchId() {}

  /**
   * What makes a batch, each part known by its own digest (16 hexadecimal
   * digits), so that a journal of another batch can say which part differs.
   *
   * @param id the batch's ID, a digest of all the others
   * @param task the task file's content
   * @param entry the entry, in upper case
   * @param table the table's content
   * @param common the common values, names in any case and order
   */
  public record Identity(String id, String task, String entry, String table, String common) {}

  /**
   * The ID of the batch of the task whose content hashes to taskHash, run
   * at entry over the table whose content hashes to tableHash, with the
   * common values given (NAME, VALUE pairs; names in any case and order).
   *
   * @param taskHash SHA-256 of the task file's content
   * @param entry the entry, in any case
   * @param tableHash SHA-256 of the table's content
   * @param common the values every row is given, as (name, value) pairs
   * @return 16 hexadecimal digits, the same for the same batch in every run
   */
  public static String of(byte[] taskHash, String entry, byte[] tableHash, List<String[]> common) {
    return identity(taskHash, entry, tableHash, common).id();
  }

  /**
   * The batch's ID and the digests of its parts, as {@link #of} makes the ID.
   *
   * @param taskHash SHA-256 of the task file's content
   * @param entry the entry, in any case
   * @param tableHash SHA-256 of the table's content
   * @param common the values every row is given, as (name, value) pairs
   * @return the ID and each part's digest
   */
  public static Identity identity(byte[] taskHash, String entry, byte[] tableHash,
      List<String[]> common) {
    String upper = entry.toUpperCase(Locale.ROOT);
    MessageDigest digest = BatchTable.sha256();
    field(digest, "morv-run batch".getBytes(StandardCharsets.UTF_8));
    field(digest, taskHash);
    field(digest, upper.getBytes(StandardCharsets.UTF_8));
    field(digest, tableHash);
    MessageDigest commonDigest = BatchTable.sha256();
    // A=1 B=2 and b=2 A=1 are one batch, as the task reads them alike.
    List<String[]> values = new ArrayList<>();
    for (String[] value : common) {
      values.add(new String[] {value[0].toUpperCase(Locale.ROOT), value[1]});
    }
    values.sort(Comparator.comparing(value -> value[0]));
    for (String[] value : values) {
      for (MessageDigest each : new MessageDigest[] {digest, commonDigest}) {
        field(each, Utf8.bytes(value[0]));
        field(each, Utf8.bytes(value[1]));
      }
    }
    return new Identity(hex(digest.digest()), hex(taskHash), upper, hex(tableHash),
        hex(commonDigest.digest()));
  }

  private static String hex(byte[] hash) {
    StringBuilder hex = new StringBuilder();
    for (int i = 0; i < Math.min(DIGITS / 2, hash.length); i++) {
      hex.append(String.format("%02x", hash[i]));
    }
    return hex.toString();
  }

  /**
   * SHA-256 of a file's content, read as a stream.
   *
   * @param file the file
   * @return the hash's 32 bytes
   * @throws IOException when the file cannot be read
   */
  public static byte[] hashFile(Path file) throws IOException {
    MessageDigest digest = BatchTable.sha256();
    byte[] buffer = new byte[1 << 16];
    try (InputStream in = Files.newInputStream(file)) {
      for (int n = in.read(buffer); n >= 0; n = in.read(buffer)) digest.update(buffer, 0, n);
    }
    return digest.digest();
  }

  // Each field with its length first, so that no two lists of fields hash alike.
  private static void field(MessageDigest digest, byte[] bytes) {
    int n = bytes.length;
    digest.update(new byte[] {(byte) (n >>> 24), (byte) (n >>> 16), (byte) (n >>> 8), (byte) n});
    digest.update(bytes);
  }
}
