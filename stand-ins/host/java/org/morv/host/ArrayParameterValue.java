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

  /**
   * An array of texts.
   *
   * @param values the elements, in Fortran's order
   * @param ndims how many dimensions it has
   * @param dims the size of each, or null for none
   */
  public ArrayParameterValue(String[] values, int ndims, int[] dims) {
    this((Object) values, ndims, dims);
  }

  /**
   * An array of DOUBLE PRECISION numbers.
   *
   * @param values the elements, in Fortran's order
   * @param ndims how many dimensions it has
   * @param dims the size of each, or null for none
   */
  public ArrayParameterValue(double[] values, int ndims, int[] dims) {
    this((Object) values, ndims, dims);
  }

  /**
   * An array of INTEGERs.
   *
   * @param values the elements, in Fortran's order
   * @param ndims how many dimensions it has
   * @param dims the size of each, or null for none
   */
  public ArrayParameterValue(int[] values, int ndims, int[] dims) {
    this((Object) values, ndims, dims);
  }

  /**
   * An array of LOGICALs.
   *
   * @param values the elements, in Fortran's order
   * @param ndims how many dimensions it has
   * @param dims the size of each, or null for none
   */
  public ArrayParameterValue(boolean[] values, int ndims, int[] dims) {
    this((Object) values, ndims, dims);
  }

  /**
   * An array of REAL numbers.
   *
   * @param values the elements, in Fortran's order
   * @param ndims how many dimensions it has
   * @param dims the size of each, or null for none
   */
  public ArrayParameterValue(float[] values, int ndims, int[] dims) {
    this((Object) values, ndims, dims);
  }

  /**
   * The elements.
   *
   * @return the array given, not a copy
   */
  public Object getValues() {
    return values;
  }

  /**
   * How many dimensions the array has.
   *
   * @return the count
   */
  public int getNdims() {
    return ndims;
  }

  /**
   * The size of each dimension.
   *
   * @return a copy of the sizes
   */
  public int[] getDims() {
    return dims.clone();
  }
}
