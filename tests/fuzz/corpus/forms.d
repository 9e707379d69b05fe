  .5d0 label
	
30E-1,x
+16#1a / rest
14-1
