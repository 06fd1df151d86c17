// The page's words for the plain values of the job's enumerations, by the enumeration's
// name in the program's model. The values offered are the program's (`job_choices`): a
// value the program has and this table does not label is a fault the page's tests find.
export const LABELS = {
  BarcodeSymbology: {Qr: 'QR code', Code128: 'Code 128', Code39: 'Code 39', Ean13: 'EAN-13', UpcA: 'UPC-A',
                     DataMatrix: 'Data Matrix', Pdf417: 'PDF417'},
  MarkLineStyle: {LCorner: 'L at the corner', CrossPlus: 'Cross on the corner', Dashed: 'Dashed', Solid: 'Solid'},
  MarkColor: {Registration: 'Registration', CmykBlack: 'Black only'},
  SheetEdge: {Top: 'Top', Right: 'Right', Bottom: 'Bottom', Left: 'Left'},
  ColorBarPreset: {'default-cmyk': 'CMYK steps', 'solid-swatches': 'Solid swatches',
                   'gray-calibration': 'Grey balance'},
  ManualMarkOrientation: {Horizontal: 'Horizontal', Vertical: 'Vertical', CornerTopLeft: 'Corner, top left',
                          CornerTopRight: 'Corner, top right', CornerBottomLeft: 'Corner, bottom left',
                          CornerBottomRight: 'Corner, bottom right'},
  // The slug's items without a setting of their own.
  SlugField: {JobName: 'Job name', SheetNofN: 'Sheet n of N', FileName: 'File name', PageNumbers: 'Page numbers',
              ImpositionType: 'Imposition', InkCoverage: 'Ink coverage', Operator: 'Operator'},
};

// The enumerations of which the page offers a chosen few: the colour bars' presets are
// read under more names than there are patches to show.
export const CHOSEN_FEW = new Set(['ColorBarPreset']);
