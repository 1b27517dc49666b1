package org.morv.host;

/** An array value with its shape, as the bridge hands it to putArray. */
public class ArrayParameterValue {
  private final Object values;
  private final int ndims;
  private final int[] dims;

  private ArrayParameterValue(Object values, int ndims, int[] dims) {
    this.values = values;
    this.ndims = ndims;
    this.dims = dims == null ? new int[0] : dims.clone();
  }

  public ArrayParameterValue(String[] values, int ndims, int[] dims) {
    this((Object) values, ndims, dims);
  }

  public ArrayParameterValue(double[] values, int ndims, int[] dims) {
    this((Object) values, ndims, dims);
  }

  public ArrayParameterValue(int[] values, int ndims, int[] dims) {
    this((Object) values, ndims, dims);
  }

  public ArrayParameterValue(boolean[] values, int ndims, int[] dims) {
    this((Object) values, ndims, dims);
  }

  public ArrayParameterValue(float[] values, int ndims, int[] dims) {
    this((Object) values, ndims, dims);
  }

  public Object getValues() {
    return values;
  }

  public int getNdims() {
    return ndims;
  }

  public int[] getDims() {
    return dims.clone();
  }
}
